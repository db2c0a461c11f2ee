// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/preview_signature.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/riff_tags.h"
#include "writer/avi_layout.h"

namespace {

// The bytes of the header that are the same in every preview: up to the
// movie list's fourcc.
constexpr std::size_t kSignatureBytes = kFirstChunkPosition;

// Built from single bytes, so neither the host's byte order nor alignment matters: 52 49 46 46 in
// hex gives 0x46464952. The caller must make sure that four bytes from the offset are there.
std::uint32_t le32(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// A fourcc, or a fourcc and its size, at a fixed offset.
struct FixedField {
  std::uint32_t offset;
  fourcc tag;
};
struct FixedChunk {
  std::uint32_t offset;
  fourcc tag;
  std::uint32_t size;
};

// Only the tag is compared for these, not a size. The audio list's type is required even when that
// list is tagged kTagJunk.
constexpr FixedField kFixedFields[] = {
    {kRiffTagOffset, kRiffTag},        {kRiffFormOffset, kAviForm},
    {kHeaderListTypeOffset, kListHeader}, {kVideoListTypeOffset, kListStream},
    {kAudioListTypeOffset, kListStream},  {kExtendedListTypeOffset, kListExtended},
    {kMovieListOffset, kTagList},          {kMovieBase, kListMovie},
};
constexpr FixedChunk kFixedChunks[] = {
    {kHeaderListOffset, kTagList, kHeaderListSize},
    {kMainHeaderOffset, kTagMainHeader, kMainHeaderSize},
    {kVideoListOffset, kTagList, kVideoListSize},
    {kVideoStreamHeaderOffset, kTagStreamHeader, kStreamHeaderSize},
    {kVideoFormatOffset, kTagStreamFormat, kBitmapHeaderSize},
    {kExtendedListOffset, kTagList, kExtendedListSize},
    {kExtendedHeaderOffset, kTagExtendedHeader, kExtendedHeaderSize},
};

}  // namespace

bool hasPreviewLayout(const std::uint8_t* bytes, std::size_t length) {
  // This one check bounds every read below, so an entry added to either table must end within
  // kSignatureBytes.
  if (bytes == nullptr || length < kSignatureBytes) return false;
  for (const FixedField& field : kFixedFields) {
    if (le32(bytes, field.offset) != field.tag) return false;
  }
  for (const FixedChunk& chunk : kFixedChunks) {
    // A chunk's size follows its four-byte tag, hence the offset plus 4.
    if (le32(bytes, chunk.offset) != chunk.tag || le32(bytes, chunk.offset + 4) != chunk.size) return false;
  }
  // The audio stream list, or the filler of its size that stands for it.
  const fourcc audio = le32(bytes, kAudioListOffset);
  return (audio == kTagList || audio == kTagJunk) && le32(bytes, kAudioListSizeOffset) == kAudioListSize;
}

bool isKinotrailPreview(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> head(kSignatureBytes);
  std::size_t have = 0;
  // One read may return less than was asked for, so reading goes on behind the bytes already there
  // until the header is full.
  while (have < head.size()) {
    const ssize_t got = ::read(fd, head.data() + have, head.size() - have);
    if (got < 0 && errno == EINTR) continue;
    // The end of the file and a read error both stop here with a short count.
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Passing the count read, not the buffer's size, makes a file shorter than the header fail the
  // length check.
  return hasPreviewLayout(head.data(), have);
}
