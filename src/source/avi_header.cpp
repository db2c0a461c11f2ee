// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/avi_header.h"

#include <algorithm>

#include "common/riff_tags.h"
#include "source/avi_header_layout.h"
#include "source/byte_codec.h"

namespace {

// RIFF "AVI " form header: "RIFF", size, "AVI "; the first chunk follows.
constexpr std::uint32_t kFormHeaderSize = 12;
// The header list is read whole; one larger than this counts as damaged
// (real ones, with their reserved index space, are a few kilobytes).
constexpr std::uint32_t kMaxHeaderList = 1u << 20;
// Chunks between the header list and the movie list (JUNK, LIST INFO)
// looked at before giving up on finding "movi".
constexpr int kMaxChunksBeforeMovie = 64;

// strh (AVISTREAMHEADER) fields; the fields up to dwSampleSize must be there.
constexpr std::uint32_t kStrhType = 0;         // fccType
constexpr std::uint32_t kStrhScale = 20;       // dwScale
constexpr std::uint32_t kStrhRate = 24;        // dwRate
constexpr std::uint32_t kStrhStart = 28;       // dwStart
constexpr std::uint32_t kStrhSampleSize = 44;  // dwSampleSize
constexpr std::uint32_t kMinStrhSize = 48;
// strf of a video stream (BITMAPINFOHEADER) up to biCompression.
constexpr std::uint32_t kBiWidth = 4;
constexpr std::uint32_t kBiHeight = 8;
constexpr std::uint32_t kBiCompression = 16;
constexpr std::uint32_t kMinBitmapSize = 20;
// The whole BITMAPINFOHEADER; what follows it in the chunk is the codec's.
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;


// Where the fixed offsets expect the first stream's strh and strf data.
constexpr std::uint32_t kFixedStrhData = kProbeStreamTypeOffset;
constexpr std::uint32_t kFixedStrfData = kProbeFormatTagOffset + kChunkHeaderSize;

std::uint32_t field(const std::uint8_t* at) { return byteCodec().decode(at); }

// Chunks are padded to an even length.
std::uint64_t padded(std::uint32_t size) { return std::uint64_t{size} + (size & 1u); }

// One chunk met by the walk: its tag, its data's offset within the walked
// bytes and its size. `next` is where the chunk after it starts.
struct Chunk {
  fourcc tag = 0;
  std::uint32_t data = 0;
  std::uint32_t size = 0;
  std::uint64_t next = 0;
};

// The chunk at `at` of bytes that end at `end`; false when its header or
// its data reaches past the end.
bool chunkAt(const std::uint8_t* bytes, std::uint64_t at, std::uint64_t end, Chunk& chunk) {
  if (at + kChunkHeaderSize > end) return false;
  chunk.tag = field(bytes + at);
  chunk.size = field(bytes + at + 4);
  chunk.data = static_cast<std::uint32_t>(at + kChunkHeaderSize);
  if (chunk.data + std::uint64_t{chunk.size} > end) return false;
  // The pad byte of a list's last chunk may lie past the list.
  chunk.next = std::min<std::uint64_t>(chunk.data + padded(chunk.size), end);
  return true;
}

struct StreamList {
  bool hasHeader = false;
  fourcc type = 0;
  std::uint32_t scale = 0, rate = 0, sampleSize = 0, start = 0;
  std::uint32_t headerData = 0;
  bool hasFormat = false;
  std::uint32_t formatData = 0, formatSize = 0;
};

// Walks one "strl" list: strh, strf and whatever else (strn, strd, vprp,
// indx, JUNK), which is passed over by its size.
bool walkStreamList(const std::uint8_t* bytes, std::uint64_t at, std::uint64_t end, StreamList& stream) {
  while (at < end) {
    Chunk chunk;
    if (!chunkAt(bytes, at, end, chunk)) return false;
    if (chunk.tag == kTagStreamHeader && !stream.hasHeader) {
      if (chunk.size < kMinStrhSize) return false;
      const std::uint8_t* strh = bytes + chunk.data;
      stream.hasHeader = true;
      stream.type = field(strh + kStrhType);
      stream.scale = field(strh + kStrhScale);
      stream.rate = field(strh + kStrhRate);
      stream.sampleSize = field(strh + kStrhSampleSize);
      stream.start = field(strh + kStrhStart);
      stream.headerData = chunk.data;
    } else if (chunk.tag == kTagStreamFormat && !stream.hasFormat) {
      stream.hasFormat = true;
      stream.formatData = chunk.data;
      stream.formatSize = chunk.size;
    }
    at = chunk.next;
  }
  return true;
}

void takeStream(const std::uint8_t* bytes, const StreamList& stream, std::uint32_t number, AviHeader& header) {
  if (stream.type == kStreamTypeVideo && !header.hasVideo && stream.hasFormat &&
      stream.formatSize >= kMinBitmapSize) {
    const std::uint8_t* strf = bytes + stream.formatData;
    header.hasVideo = true;
    header.videoStream = number;
    header.scale = stream.scale;
    header.rate = stream.rate;
    header.width = field(strf + kBiWidth);
    header.height = field(strf + kBiHeight);
    header.compression = field(strf + kBiCompression);
    if (stream.formatSize > kBitmapInfoHeaderSize) {
      header.formatRecord.assign(strf + kBitmapInfoHeaderSize, strf + stream.formatSize);
    }
    header.fixedLayout = stream.headerData == kFixedStrhData && stream.formatData == kFixedStrfData;
  } else if (stream.type == kStreamTypeAudio) {
    AviAudioStream audio;
    audio.number = number;
    audio.scale = stream.scale;
    audio.rate = stream.rate;
    audio.sampleSize = stream.sampleSize;
    audio.start = stream.start;
    if (stream.hasFormat) {
      audio.format.assign(bytes + stream.formatData, bytes + stream.formatData + stream.formatSize);
    }
    header.audio.push_back(std::move(audio));
  }
}

// Walks the chunks of "hdrl": avih, then one "strl" list per stream.
bool walkHeaderList(const std::uint8_t* bytes, std::uint64_t at, std::uint64_t end, AviHeader& header) {
  std::uint32_t streams = 0;
  while (at < end) {
    Chunk chunk;
    if (!chunkAt(bytes, at, end, chunk)) return false;
    if (chunk.tag == kTagList && chunk.size >= 4 && field(bytes + chunk.data) == kListStream) {
      StreamList stream;
      if (!walkStreamList(bytes, chunk.data + 4, chunk.data + std::uint64_t{chunk.size}, stream)) return false;
      if (streams <= kMaxStreamNumber && stream.hasHeader) takeStream(bytes, stream, streams, header);
      ++streams;
    }
    at = chunk.next;
  }
  return true;
}

}  // namespace

std::uint64_t findMovieList(const InputFile& input, std::uint64_t at) {
  const std::uint64_t end = input.size();
  for (int i = 0; i < kMaxChunksBeforeMovie && at + kListHeaderSize <= end; ++i) {
    const ReadBlock block = input.readAt(at, kListHeaderSize);
    if (block.count != kListHeaderSize) break;
    const std::uint8_t* head = block.bytes.get();
    if (field(head) == kTagList && field(head + kListTypeOffset) == kListMovie) return at;
    at += kChunkHeaderSize + padded(field(head + 4));
  }
  return kNotFound;
}

AviHeader walkAviHeader(const InputFile& input) {
  AviHeader header;
  const std::uint64_t fileSize = input.size();
  const ReadBlock head = input.readAt(0, kFormHeaderSize + kListHeaderSize);
  if (head.count != head.length) return header;
  const std::uint8_t* form = head.bytes.get();
  if (field(form) != kRiffTag || field(form + kProbeFormOffset) != kAviForm ||
      field(form + kFormHeaderSize) != kTagList || field(form + kFormHeaderSize + kListTypeOffset) != kListHeader) {
    return header;
  }
  // The form's own size is not trusted (a cut download or a writer that
  // never finished leaves it wrong): the lists are bounded by the file.
  const std::uint32_t listSize = field(form + kFormHeaderSize + 4);
  const std::uint64_t listEnd = kFormHeaderSize + kChunkHeaderSize + std::uint64_t{listSize};
  if (listSize < 4 || listEnd > fileSize || listEnd > kMaxHeaderList) return header;

  const ReadBlock list = input.readAt(0, static_cast<std::uint32_t>(listEnd));
  if (list.count != list.length) return header;
  if (!walkHeaderList(list.bytes.get(), kFormHeaderSize + kListHeaderSize, listEnd, header)) {
    return AviHeader{};
  }
  header.walked = true;
  header.movieList = findMovieList(input, listEnd + (listSize & 1u));
  return header;
}

StreamNumbers streamNumbersOf(const AviHeader& header) {
  StreamNumbers numbers;
  if (!header.hasVideo) return numbers;
  numbers.named = true;
  numbers.video = header.videoStream;
  if (!header.audio.empty()) numbers.audio = header.audio.front().number;
  return numbers;
}

HeaderVideo headerVideoOf(const InputFile& input, const AviHeader& header) {
  HeaderVideo video;
  if (header.hasVideo) {
    video.width = static_cast<std::uint16_t>(header.width);
    // A negative height marks a top-down bitmap: the picture is as high as
    // the magnitude.
    const bool topDown = (header.height >> 31) != 0;
    video.height = static_cast<std::uint16_t>(topDown ? 0u - header.height : header.height);
    video.frameRate = static_cast<double>(header.rate) / static_cast<double>(header.scale);
    video.namesCompression = true;
    video.compression = header.compression;
    return video;
  }
  video.width = input.headerWidth();
  video.height = input.headerHeight();
  video.frameRate = input.headerFrameRate();
  video.namesCompression = input.headerCompression(video.compression);
  return video;
}
