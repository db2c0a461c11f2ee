// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/preview_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "source/byte_codec.h"
#include "source/chunk_tags.h"
#include "writer/avi_layout.h"

namespace {

// Index entries read per block.
constexpr std::uint32_t kEntriesPerBlock = 4096;

// pread leaves the file offset alone, which matters because a duplicated descriptor shares its
// offset with the one it came from. Reaching the end of the file early counts as failure.
bool readWhole(int fd, std::uint8_t* bytes, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

PreviewReader::PreviewReader(const std::string& path) : PreviewReader(::open(path.c_str(), O_RDONLY | O_CLOEXEC), true) {}

PreviewReader::PreviewReader(int fd) : PreviewReader(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), true) {}

// The unnamed bool only tells this constructor from the public one that takes an int.
PreviewReader::PreviewReader(int ownFd, bool) {
  fd_ = ownFd;
  struct stat status {};
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
    fail(std::strerror(errno));
    return;
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  readIndex();
}

PreviewReader::~PreviewReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Keeps the first reason and returns false, so callers can return its result directly.
bool PreviewReader::fail(const std::string& reason) {
  if (failure_.empty()) failure_ = reason;
  keyframeCount_ = 0;
  return false;
}

bool PreviewReader::readIndex() {
  const ByteCodec& codec = byteCodec();
  std::uint8_t field[4];
  if (size_ < kFirstChunkPosition || !readWhole(fd_, field, sizeof field, kMovieListSizeOffset)) {
    return fail("the file is too short for a preview");
  }
  // The list size counts from the movie base, so a size of 1004 puts the index 1004 bytes after
  // it. The sum is 64-bit and cannot wrap.
  const std::uint64_t indexAt = std::uint64_t{kMovieBase} + codec.decode(field);
  std::uint8_t header[kChunkHeaderSize];
  if (indexAt + kChunkHeaderSize > size_ || !readWhole(fd_, header, kChunkHeaderSize, indexAt) ||
      codec.decode(header) != kTagIndex) {
    return fail("the preview has no index where it should be");
  }
  // The division drops a partial last entry: at 16 bytes each, a size of 40 gives 2 entries.
  const std::uint64_t entries = codec.decode(header + 4) / kIndexEntrySize;
  if (indexAt + kChunkHeaderSize + entries * kIndexEntrySize > size_) return fail("the preview's index is cut short");
  // Both members must be set before walkKeyframes runs, since it reads them. This first walk
  // counts the keyframes and also checks each one's range.
  indexAt_ = indexAt;
  entries_ = entries;
  std::size_t count = 0;
  const std::string fault = walkKeyframes([&count](std::size_t, const PreviewChunk&) { ++count; });
  if (!fault.empty()) return fail(fault);
  keyframeCount_ = count;
  return true;
}

std::string PreviewReader::walkKeyframes(const std::function<void(std::size_t, const PreviewChunk&)>& each) const {
  const ByteCodec& codec = byteCodec();
  std::vector<std::uint8_t> block(std::size_t{kEntriesPerBlock} * kIndexEntrySize);
  std::size_t position = 0;
  for (std::uint64_t first = 0; first < entries_; first += kEntriesPerBlock) {
    // The last block may be short: 5000 entries are read as 4096 and then 904.
    const std::uint64_t count = std::min<std::uint64_t>(kEntriesPerBlock, entries_ - first);
    if (!readWhole(fd_, block.data(), count * kIndexEntrySize, indexAt_ + kChunkHeaderSize + first * kIndexEntrySize)) {
      return "the preview's index cannot be read";
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = block.data() + i * kIndexEntrySize;
      // Audio entries and other frames are passed over, so they take no position and their ranges
      // are not checked.
      if (codec.decode(entry) != kTagVideoCompressed || (codec.decode(entry + 4) & kIndexKeyframeFlag) == 0) continue;
      PreviewChunk chunk;
      // The entry gives the distance from the movie base to the chunk's tag; adding the chunk
      // header's size leads to the payload.
      chunk.offset = std::uint64_t{kMovieBase} + codec.decode(entry + 8) + kChunkHeaderSize;
      chunk.length = codec.decode(entry + 12);
      if (chunk.offset + chunk.length > indexAt_) return "an index entry points past the movie data";
      each(position++, chunk);
    }
  }
  return "";
}

// One pass matches ascending positions. The inner loop serves repeats, so {2, 2, 5} yields
// keyframe 2 twice. With {5, 2} the 2 would never match, and a position past the last keyframe
// yields nothing.
std::vector<PreviewChunk> PreviewReader::keyframesAt(const std::vector<std::size_t>& positions) const {
  std::vector<PreviewChunk> chunks;
  if (!ok()) return chunks;
  std::size_t next = 0;
  walkKeyframes([&](std::size_t position, const PreviewChunk& chunk) {
    while (next < positions.size() && positions[next] == position) {
      chunks.push_back(chunk);
      ++next;
    }
  });
  return chunks;
}

// The payload is resized before the range check, so after a false return it holds zeros or partly
// read data. A chunk of length 0 within the file succeeds without a read.
bool PreviewReader::read(const PreviewChunk& chunk, std::vector<std::uint8_t>& payload) const {
  payload.assign(chunk.length, 0);
  if (fd_ < 0 || chunk.offset + chunk.length > size_) return false;
  return readWhole(fd_, payload.data(), chunk.length, chunk.offset);
}
