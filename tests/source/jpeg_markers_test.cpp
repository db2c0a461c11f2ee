// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/jpeg_markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/chunk_fixture.h"

namespace {

// A marker segment: FF, the marker, the big-endian length (counting
// itself), `body`.
Bytes segment(std::uint8_t marker, const Bytes& body) {
  // The length covers its own two bytes but not the marker's: a body of 3 gives a length of 5 and
  // a segment of 7 bytes.
  const std::size_t length = body.size() + 2;
  // Sized once and filled: growing a vector of four known bytes draws
  // GCC 12's false -Warray-bounds from its inlined copy.
  Bytes bytes(2 + length);
  bytes[0] = 0xFF;
  bytes[1] = marker;
  bytes[2] = static_cast<std::uint8_t>(length >> 8);
  bytes[3] = static_cast<std::uint8_t>(length & 0xFF);
  std::copy(body.begin(), body.end(), bytes.begin() + 4);
  return bytes;
}

// A frame header: precision 8, lines, samples per line, three components.
Bytes frameHeader(std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
  // Height goes before width, both big-endian: 640 by 480 is written 01 E0 02 80. The 15 bytes of
  // body make the length 17.
  return segment(marker, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF),
                          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF), 3, 1, 0x21,
                          0, 2, 0x11, 1, 3, 0x11, 1});
}

// SOI is a bare marker with no length, so it isn't built by segment().
const Bytes kSoi = {0xFF, 0xD8};
const Bytes kApp0Avi1 = segment(0xE0, {'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Bytes kQuantTable = segment(0xDB, Bytes(65, 0x10));
const Bytes kComment = segment(0xFE, {'c', 'a', 'm'});
// A scan header ends the search: what follows it is coded data, not marker segments.
const Bytes kScan = segment(0xDA, {1, 1, 0, 0, 0x3F, 0});

// Joins the parts as they are, without checks, so a case can put stray or broken bytes between
// good segments.
Bytes image(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Works on its own copy. Cut to 8 bytes, SOI and a frame header end after the first byte of the
// height.
Bytes cutTo(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

}  // namespace

TEST(JpegMarkers, FrameHeaderFoundByItsMarkerWalk) {
  // Width and height may be left out where no size is expected; they aren't compared then.
  struct Case {
    std::string name;
    Bytes bytes;
    bool found;
    std::uint16_t width = 0, height = 0;
  };
  const Bytes sof0 = frameHeader(0xC0, 640, 480);
  // Uses up the limit of kMaxJpegSegments on comments, so that the valid frame header behind them
  // is one segment too many. This keeps the walk bounded on long runs of small segments.
  const Bytes manyComments = [&] {
    Bytes all = kSoi;
    for (unsigned i = 0; i < kMaxJpegSegments; ++i) all = image({all, kComment});
    return image({all, sof0});
  }();
  // Many failing cases end with a good SOF0, so a walk that skipped the damage and went on would
  // find 640 by 480 and fail. The overlong segment states 0x4000, 16384 bytes, with only a few
  // behind it; a length of 1 can't even cover the length field.
  const Case cases[] = {
      {"SOF0 right after SOI", image({kSoi, sof0}), true, 640, 480},
      {"camera frame: AVI1, tables, no Huffman tables", image({kSoi, kApp0Avi1, kQuantTable, sof0, kScan}), true, 640,
       480},
      {"SOF1", image({kSoi, kComment, frameHeader(0xC1, 160, 120)}), true, 160, 120},
      {"SOF2, progressive", image({kSoi, frameHeader(0xC2, 1920, 1080)}), true, 1920, 1080},
      {"fill bytes before a marker", image({kSoi, {0xFF, 0xFF}, kComment, {0xFF}, sof0}), true, 640, 480},
      {"restart marker without a length", image({kSoi, {0xFF, 0xD0}, sof0}), true, 640, 480},
      {"Huffman tables before the frame", image({kSoi, segment(0xC4, Bytes(28, 1)), sof0}), true, 640, 480},
      {"scan before any frame header", image({kSoi, kQuantTable, kScan, sof0}), false},
      {"end of image first", image({kSoi, {0xFF, 0xD9}, sof0}), false},
      {"no frame header at all", image({kSoi, kApp0Avi1, kQuantTable}), false},
      {"lossless SOF3", image({kSoi, frameHeader(0xC3, 640, 480)}), false},
      {"arithmetic SOF9", image({kSoi, frameHeader(0xC9, 640, 480)}), false},
      {"segment longer than the bytes", image({kSoi, {0xFF, 0xE0, 0x40, 0x00, 1, 2, 3}, sof0}), false},
      {"frame header cut short", cutTo(image({kSoi, sof0}), 8), false},
      {"length field cut", image({kSoi, {0xFF, 0xC0, 0x00}}), false},
      {"length below two", image({kSoi, {0xFF, 0xFE, 0x00, 0x01}, sof0}), false},
      {"frame header too short for its fields", image({kSoi, segment(0xC0, {8, 1, 0})}), false},
      {"zero lines", image({kSoi, frameHeader(0xC0, 640, 0)}), false},
      {"data where a marker belongs", image({kSoi, {0x12}, sof0}), false},
      {"no SOI", image({{0xFF, 0xE0}, sof0}), false},
      {"frame header after too many segments", manyComments, false},
  };
  for (const Case& c : cases) {
    JpegFrameSize size;
    // Asserted, as the sizes below mean nothing when the result differs from the expected one.
    ASSERT_EQ(findJpegFrameSize(c.bytes.data(), c.bytes.size(), size), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(size.width, c.width) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
  }
}
