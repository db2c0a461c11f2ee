// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/avi_header.h"

#include <algorithm>

#include "common/byte_codec.h"
#include "common/riff_tags.h"
#include "source/avi_header_layout.h"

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

// A chunk size off by a little (a byte flipped or added by damage, a writer's
// slip) is mended by looking for the tag that should follow this many bytes
// either side of where the size ends.
constexpr std::uint32_t kMendReach = 4;
// The tags a header's lists hold, which a mended size must land on.
constexpr fourcc kHeaderTags[] = {kTagStreamHeader, kTagStreamFormat, makeFourcc("strn"), makeFourcc("strd"),
                                  makeFourcc("indx"), makeFourcc("vprp"), kTagJunk, kTagList, kTagMainHeader};

std::uint32_t field(const std::uint8_t* at) { return byteCodec().decode(at); }

bool headerTag(fourcc tag) { return std::find(std::begin(kHeaderTags), std::end(kHeaderTags), tag) != std::end(kHeaderTags); }


// One chunk met by the walk: its tag, its data's offset within the walked
// bytes and its size. `next` is where the chunk after it starts.
struct Chunk {
  fourcc tag = 0;
  std::uint32_t data = 0;
  std::uint32_t size = 0;
  std::uint64_t next = 0;
};

// The walked bytes: the header list and a few bytes past it, and how many
// sizes the walk mended.
struct HeaderBytes {
  const std::uint8_t* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint32_t mended = 0;
};

// Whether a header tag starts at `at`, within the walked bytes.
bool tagAt(const HeaderBytes& header, std::uint64_t at) {
  return at + kChunkHeaderSize <= header.size && headerTag(field(header.bytes + at));
}

// Where the chunk after one whose data start at `data` and whose size ends
// at `next` starts, in a list that ends at `end`: there, when a header tag or
// the list's end is there; else at the nearest header tag within kMendReach
// bytes (never before `data`, so that the walk goes on), the size mended;
// else there after all, for the walk to judge.
std::uint64_t landing(HeaderBytes& header, std::uint64_t data, std::uint64_t next, std::uint64_t end) {
  if (next >= end || tagAt(header, next)) return next;
  for (std::uint32_t distance = 1; distance <= kMendReach; ++distance) {
    const bool before = next >= data + distance;
    for (const std::uint64_t at : {before ? next - distance : next, next + distance}) {
      if (at != next && at < end && tagAt(header, at)) {
        ++header.mended;
        return at;
      }
    }
  }
  // A list's last chunk a little short of its end: it reaches the end.
  if (end - next <= kMendReach) {
    ++header.mended;
    return end;
  }
  return next;
}

// The chunk at `at` of a list that ends at `end`; false when its header or
// its data reaches past the end by more than a mend covers. A size that
// lands near a header tag is mended to reach it, and one that reaches a
// little past the list is cut at its end.
bool chunkAt(HeaderBytes& header, std::uint64_t at, std::uint64_t end, Chunk& chunk) {
  if (at + kChunkHeaderSize > end) return false;
  chunk.tag = field(header.bytes + at);
  chunk.size = field(header.bytes + at + 4);
  chunk.data = static_cast<std::uint32_t>(at + kChunkHeaderSize);
  const std::uint64_t dataEnd = chunk.data + std::uint64_t{chunk.size};
  if (dataEnd > end + kMendReach) return false;
  if (dataEnd > end) {
    ++header.mended;
    chunk.size = static_cast<std::uint32_t>(end - chunk.data);
    chunk.next = end;
    return true;
  }
  // The pad byte of a list's last chunk may lie past the list.
  const std::uint64_t next = std::min<std::uint64_t>(chunk.data + riffPadded(chunk.size), end);
  chunk.next = landing(header, chunk.data, next, end);
  if (chunk.next != next) {
    // The data reach the tag found (a pad byte included, which the
    // records' own sizes leave out).
    const std::uint64_t reach = chunk.next - chunk.data;
    chunk.size = static_cast<std::uint32_t>(reach);
  }
  return true;
}

// What is left of a list after its last chunk: nothing, or a few bytes that
// no chunk fits in, left by a list size a little too large.
bool endsList(HeaderBytes& header, std::uint64_t at, std::uint64_t end) {
  if (at >= end) return true;
  if (end - at < kChunkHeaderSize && end - at <= kMendReach) {
    ++header.mended;
    return true;
  }
  return false;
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
bool walkStreamList(HeaderBytes& header, std::uint64_t at, std::uint64_t end, StreamList& stream) {
  const std::uint8_t* bytes = header.bytes;
  while (!endsList(header, at, end)) {
    Chunk chunk;
    if (!chunkAt(header, at, end, chunk)) return false;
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
bool walkHeaderList(HeaderBytes& walked, std::uint64_t at, std::uint64_t end, AviHeader& header) {
  const std::uint8_t* bytes = walked.bytes;
  std::uint32_t streams = 0;
  while (!endsList(walked, at, end)) {
    Chunk chunk;
    if (!chunkAt(walked, at, end, chunk)) return false;
    if (chunk.tag == kTagList && chunk.size >= 4 && field(bytes + chunk.data) == kListStream) {
      StreamList stream;
      if (!walkStreamList(walked, chunk.data + 4, chunk.data + std::uint64_t{chunk.size}, stream)) return false;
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
    at += kChunkHeaderSize + riffPadded(field(head + 4));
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

  // A few bytes past the list, where a list size a little too small leaves
  // the tag its last chunk's mended size lands on.
  const std::uint64_t readEnd = std::min<std::uint64_t>(listEnd + kMendReach + kChunkHeaderSize, fileSize);
  const ReadBlock list = input.readAt(0, static_cast<std::uint32_t>(readEnd));
  if (list.count != list.length) return header;
  HeaderBytes walked{list.bytes.get(), readEnd, 0};
  if (!walkHeaderList(walked, kFormHeaderSize + kListHeaderSize, listEnd, header)) {
    return AviHeader{};
  }
  header.walked = true;
  header.mendedSizes = walked.mended;
  header.movieList = findMovieList(input, listEnd + riffPadByte(listSize));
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
