// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/preview_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/byte_codec.h"
#include "common/riff_tags.h"
#include "source/chunk_tags.h"
#include "writer/avi_layout.h"
#include "writer/odml_layout.h"

namespace {

// Index entries read per block.
constexpr std::uint32_t kEntriesPerBlock = 4096;
// Chunk headers of a segment's movie list are read through blocks of this
// many bytes.
constexpr std::uint32_t kHeaderBlockSize = 64u << 10;

// Reads by position, so the descriptor's own offset is neither used nor moved. The end of the file
// before `length` bytes counts as failure, and the buffer may then be partly filled.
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

// The duplicate lets the destructor close its descriptor without closing the caller's. Both share
// one file offset, which the reads by position leave alone for the writer.
PreviewReader::PreviewReader(int fd) : PreviewReader(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), true) {}

// Takes over `ownFd`; the unnamed bool only tells this constructor from the public one. The index
// is read and checked here, so a reader is either usable at once or has its `failure_` set.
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

// Keeps the first reason and zeroes the counts, so that a failed reader never shows figures from a
// walk that broke off.
bool PreviewReader::fail(const std::string& reason) {
  if (failure_.empty()) failure_ = reason;
  keyframeCount_ = 0;
  frameCount_ = 0;
  firstKeyframe_ = 0;
  return false;
}

bool PreviewReader::readIndex() {
  const ByteCodec& codec = byteCodec();
  std::uint8_t field[4];
  if (size_ < kFirstChunkPosition || !readWhole(fd_, field, sizeof field, kMovieListSizeOffset)) {
    return fail("the file is too short for a preview");
  }
  // The list's size counts from its "movi" fourcc, so base plus size is where the list ends and
  // the index has to start. The sum is made in 64 bits, where a 32-bit size cannot wrap it.
  const std::uint64_t indexAt = std::uint64_t{kMovieBase} + codec.decode(field);
  std::uint8_t header[kChunkHeaderSize];
  if (indexAt + kChunkHeaderSize > size_ || !readWhole(fd_, header, kChunkHeaderSize, indexAt) ||
      codec.decode(header) != kTagIndex) {
    return fail("the preview has no index where it should be");
  }
  const std::uint64_t entries = codec.decode(header + 4) / kIndexEntrySize;
  if (indexAt + kChunkHeaderSize + entries * kIndexEntrySize > size_) return fail("the preview's index is cut short");
  // Set before the segments are read and the frames walked, since FrameWalk finds the first index
  // through these two.
  indexAt_ = indexAt;
  entries_ = entries;
  const std::string segmentFault = readSegments();
  if (!segmentFault.empty()) return fail(segmentFault);
  std::size_t keyframes = 0, frames = 0, firstKeyframe = 0;
  const std::string fault = walkFrames([&](std::size_t frame, bool key, const PreviewChunk&) {
    ++frames;
    // The count goes up for each keyframe, but the position is taken only at the first: with
    // keyframes at frames 3 and 7, `keyframes` ends at 2 and `firstKeyframe` at 3.
    if (key && keyframes++ == 0) firstKeyframe = frame;
  });
  if (!fault.empty()) return fail(fault);
  keyframeCount_ = keyframes;
  frameCount_ = frames;
  // With no keyframe at all this is the frame count, one past the last frame.
  firstKeyframe_ = keyframes > 0 ? firstKeyframe : frames;
  return true;
}

std::string PreviewReader::readSegments() {
  const ByteCodec& codec = byteCodec();
  std::uint8_t field[4];
  // The first segment's RIFF size stays 0 while the preview is one segment.
  if (!readWhole(fd_, field, sizeof field, kSegmentRiffSizeOffset)) return "the preview's RIFF header cannot be read";
  const std::uint32_t firstSize = codec.decode(field);
  if (firstSize == 0) return "";
  // Each segment starts where the padded end of the one before it falls, and the last must end the
  // file: bytes left over are taken for a segment header and refused. `at` grows by at least a
  // chunk header each round, so the loop ends.
  for (std::uint64_t at = kChunkHeaderSize + riffPadded(firstSize); at < size_;) {
    std::uint8_t header[kSegmentHeaderSize];
    if (at + kSegmentHeaderSize > size_ || !readWhole(fd_, header, kSegmentHeaderSize, at) ||
        codec.decode(header) != kRiffTag || codec.decode(header + kListTypeOffset) != kAviExtensionForm ||
        codec.decode(header + kListHeaderSize) != kTagList ||
        codec.decode(header + kSegmentMovieBaseOffset) != kListMovie) {
      return "a segment of the preview is not where the one before it ends";
    }
    const std::uint32_t segmentSize = codec.decode(header + kSegmentRiffSizeOffset);
    const std::uint64_t segmentEnd = at + kChunkHeaderSize + segmentSize;
    // This size counts from the "movi" fourcc, 20 bytes in. For a segment at 1000 with a list size
    // of 104 the list ends at 1124, and its chunks fill the 100 bytes from 1024.
    const std::uint64_t movieEnd = at + kSegmentMovieBaseOffset + codec.decode(header + kSegmentMovieListSizeOffset);
    if (segmentEnd > size_ || movieEnd > segmentEnd) return "a segment of the preview is cut short";
    SegmentIndex index;
    index.movieEnd = movieEnd;
    const std::string fault = findStandardIndex(at + kSegmentHeaderSize, movieEnd, index);
    if (!fault.empty()) return fault;
    segments_.push_back(index);
    at = at + kChunkHeaderSize + riffPadded(segmentSize);
  }
  return "";
}

// The video's standard index among the chunks of the movie list whose
// chunks run from `listData` to `listEnd`, walked by their sizes.
std::string PreviewReader::findStandardIndex(std::uint64_t listData, std::uint64_t listEnd, SegmentIndex& index) const {
  const ByteCodec& codec = byteCodec();
  std::vector<std::uint8_t> block(kHeaderBlockSize);
  std::uint64_t blockStart = 0;
  std::uint64_t blockCount = 0;
  for (std::uint64_t at = listData; at + kChunkHeaderSize <= listEnd;) {
    // Small chunks have many headers in one block, while a large chunk takes the walk past the
    // block and its data is never read. A header that would straddle the block's end starts a new
    // block, so the 8 bytes decoded below are in memory.
    if (at < blockStart || at + kChunkHeaderSize > blockStart + blockCount) {
      blockStart = at;
      blockCount = std::min<std::uint64_t>(kHeaderBlockSize, listEnd - at);
      if (!readWhole(fd_, block.data(), blockCount, at)) return "a segment of the preview cannot be read";
    }
    const std::uint8_t* chunk = block.data() + (at - blockStart);
    const std::uint32_t chunkSize = codec.decode(chunk + 4);
    if (codec.decode(chunk) == kTagVideoStandardIndex) {
      std::uint8_t header[kIndexHeaderSize];
      // The size is widened before the addition, as one close to 4 GiB would wrap in 32 bits and
      // pass for small.
      if (chunkSize + std::uint64_t{kChunkHeaderSize} < kIndexHeaderSize || at + kIndexHeaderSize > listEnd ||
          !readWhole(fd_, header, kIndexHeaderSize, at) || header[kIdxType] != kIndexOfChunks ||
          codec.decode(header + kIdxChunkId) != kTagVideoCompressed) {
        return "a segment's video index is not one the preview writes";
      }
      index.entries = codec.decode(header + kIdxEntriesInUse);
      index.entriesAt = at + kIndexHeaderSize;
      // The 64-bit base is stored as two 32-bit halves, the low one first.
      index.base = codec.decode(header + kIdxBaseOffset) | std::uint64_t{codec.decode(header + kIdxBaseOffset + 4)} << 32;
      // The entry count must fit the chunk: 100 entries need 32 + 800 bytes, so a chunk size of at
      // least 824 besides its 8-byte header.
      if (kIndexHeaderSize + std::uint64_t{index.entries} * kStandardEntrySize > chunkSize + std::uint64_t{kChunkHeaderSize}) {
        return "a segment's video index is cut short";
      }
      return "";
    }
    // RIFF pads odd chunks to an even length that the size does not show: a chunk of 5 bytes at
    // 1024 is followed by one at 1038.
    at += kChunkHeaderSize + riffPadded(chunkSize);
  }
  return "a segment of the preview has no video index";
}

// The block is sized for idx1 entries, the larger kind, so it holds as many of the standard
// index's 8-byte entries too.
PreviewReader::FrameWalk::FrameWalk(const PreviewReader& reader)
    : reader_(reader), block_(std::size_t{kEntriesPerBlock} * kIndexEntrySize) {}

// Entries are read a block at a time: the idx1 index first (audio entries
// passed over), then each later segment's video index.
bool PreviewReader::FrameWalk::next(std::size_t& position, bool& keyframe, PreviewChunk& chunk) {
  const ByteCodec& codec = byteCodec();
  if (!fault_.empty()) return false;
  // `index_` 0 stands for idx1 and k for `segments_[k - 1]`, hence the "<=". False is returned
  // both at the end and on a fault; only fault() tells them apart.
  while (index_ <= reader_.segments_.size()) {
    const bool first = index_ == 0;
    const SegmentIndex* segment = first ? nullptr : &reader_.segments_[index_ - 1];
    const std::uint64_t entries = first ? reader_.entries_ : segment->entries;
    const std::uint64_t entrySize = first ? kIndexEntrySize : kStandardEntrySize;
    if (entry_ >= entries) {
      ++index_;
      // The block still holds entries of the index just finished. Without the reset they would be
      // taken for the first ones of the next.
      entry_ = blockFirst_ = blockCount_ = 0;
      continue;
    }
    if (entry_ >= blockFirst_ + blockCount_) {
      blockFirst_ = entry_;
      // An index of 5000 entries is read as 4096 and then 904.
      blockCount_ = std::min<std::uint64_t>(kEntriesPerBlock, entries - entry_);
      const std::uint64_t at = first ? reader_.indexAt_ + kChunkHeaderSize + entry_ * entrySize
                                     : segment->entriesAt + entry_ * entrySize;
      if (!readWhole(reader_.fd_, block_.data(), blockCount_ * entrySize, at)) {
        fault_ = first ? "the preview's index cannot be read" : "a segment's video index cannot be read";
        return false;
      }
    }
    const std::uint8_t* entry = block_.data() + (entry_ - blockFirst_) * entrySize;
    ++entry_;
    if (first) {
      if (codec.decode(entry) != kTagVideoCompressed) continue;
      // An idx1 offset leads from the "movi" fourcc to the chunk's header, so the header is added
      // to reach the data. A standard index entry, below, points at the data already.
      chunk.offset = std::uint64_t{kMovieBase} + codec.decode(entry + 8) + kChunkHeaderSize;
      chunk.length = codec.decode(entry + 12);
      keyframe = (codec.decode(entry + 4) & kIndexKeyframeFlag) != 0;
      // The first movie list ends where idx1 starts, so no chunk of it may reach past that point.
      if (chunk.offset + chunk.length > reader_.indexAt_) {
        fault_ = "an index entry points past the movie data";
        return false;
      }
    } else {
      const std::uint32_t size = codec.decode(entry + 4);
      chunk.offset = segment->base + codec.decode(entry);
      // The top bit is a flag and not part of the length: 0x80000100 is a chunk of 256 bytes that
      // is no keyframe, 0x00000100 a keyframe of the same length.
      chunk.length = size & ~kStandardEntryDeltaFlag;
      keyframe = (size & kStandardEntryDeltaFlag) == 0;
      if (chunk.offset + chunk.length > segment->movieEnd) {
        fault_ = "an index entry points past the movie data";
        return false;
      }
    }
    // Counts video frames across all the indexes; audio entries were passed over before this and
    // take no number.
    position = position_++;
    return true;
  }
  return false;
}

// Each call makes a walk of its own from the first frame, so the reader stays const. On a fault
// `each` has already been given the frames before it.
std::string PreviewReader::walkFrames(const std::function<void(std::size_t, bool, const PreviewChunk&)>& each) const {
  FrameWalk walk(*this);
  std::size_t position = 0;
  bool keyframe = false;
  PreviewChunk chunk;
  while (walk.next(position, keyframe, chunk)) each(position, keyframe, chunk);
  return walk.fault();
}

// `positions` count keyframes, not frames, and must ascend, as one walk serves them all. With {0,
// 2, 2} the first keyframe's chunk comes once and the third's twice. Positions past the last
// keyframe add nothing, so the result can be shorter than the request.
std::vector<PreviewChunk> PreviewReader::keyframesAt(const std::vector<std::size_t>& positions) const {
  std::vector<PreviewChunk> chunks;
  if (!ok()) return chunks;
  std::size_t next = 0;
  std::size_t keyframe = 0;
  walkFrames([&](std::size_t, bool key, const PreviewChunk& chunk) {
    if (!key) return;
    while (next < positions.size() && positions[next] == keyframe) {
      chunks.push_back(chunk);
      ++next;
    }
    ++keyframe;
  });
  return chunks;
}

// For each of the ascending `frames`, gives the frame number of the last keyframe at or before it.
// With keyframes at 0 and 10, the frames {4, 10, 12} give {0, 10, 10}.
std::vector<std::size_t> PreviewReader::keyframesBefore(const std::vector<std::size_t>& frames) const {
  std::vector<std::size_t> keyframes;
  if (!ok()) return keyframes;
  std::size_t next = 0;
  // Stands for "no keyframe yet": a frame before the first keyframe gets the frame count, which is
  // no frame's number.
  std::size_t last = frameCount_;
  walkFrames([&](std::size_t frame, bool key, const PreviewChunk&) {
    if (key) last = frame;
    while (next < frames.size() && frames[next] == frame) {
      keyframes.push_back(last);
      ++next;
    }
  });
  return keyframes;
}

bool PreviewReader::read(const PreviewChunk& chunk, std::vector<std::uint8_t>& payload) const {
  // The old contents are gone even when the read fails, and what is left is zeros or a partial
  // read, so the payload counts only on true.
  payload.assign(chunk.length, 0);
  if (fd_ < 0 || chunk.offset + chunk.length > size_) return false;
  return readWhole(fd_, payload.data(), chunk.length, chunk.offset);
}
