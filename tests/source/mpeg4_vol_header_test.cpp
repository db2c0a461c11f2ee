// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/mpeg4_vol_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec_table.h"
#include "source/bit_reader.h"
#include "support/bit_writer.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// Checks the reader of the MPEG-4 layer header on headers written bit by bit and on clips made by
// ffmpeg. A VolFields describes one header, buildVol turns it into bytes, and the same fields then
// serve as the values the parser must give back. The defaults make a header that parses, so a case
// sets only what it is about. The bit reader has tests of its own on two fixed bytes, and the
// search for the header is tried on payloads put together from start codes.
struct VolFields {
  std::uint8_t verid = 0;  // 0: no object layer identifier
  std::uint8_t aspect = 1;
  // Written only with aspect 0x0F; in the other cases they must stay 0, as the parsed parWidth is
  // compared with them.
  std::uint8_t parWidth = 0, parHeight = 0;
  bool control = false, lowDelay = false, vbv = false;
  std::uint8_t shape = 0;
  std::uint32_t resolution = 25;
  bool fixed = false;
  std::uint32_t increment = 0;
  // The bits the increment is written in, enough for resolution - 1 and at least one: 15 for
  // 30000, as 29999 needs 15. With another width the fields behind it would shift.
  unsigned incrementBits = 0;
  std::uint32_t width = 640, height = 360;
  // False clears only the marker ahead of the width; the two behind width and height stay 1.
  bool sizeMarkers = true;
};

// Writes the start code of layer 0x20 and then the fields in stream order. Each optional part
// follows the flag or value that announces it, so a parser that misjudges one part reads the later
// ones from the wrong bits.
Bytes buildVol(const VolFields& f) {
  BitWriter w;
  w.put(0x00000120, 32).put(0, 1).put(1, 8);
  w.put(f.verid != 0, 1);
  if (f.verid != 0) w.put(f.verid, 4).put(1, 3);
  w.put(f.aspect, 4);
  if (f.aspect == 0x0F) w.put(f.parWidth, 8).put(f.parHeight, 8);
  w.put(f.control, 1);
  if (f.control) {
    w.put(1, 2).put(f.lowDelay, 1).put(f.vbv, 1);
    // These are 79 bits, markers included, which the parser must pass over exactly to reach the
    // shape.
    if (f.vbv) w.put(0x1234, 15).put(1, 1).put(0x0321, 15).put(1, 1).put(0x7FFF, 15).put(1, 1).put(5, 3)
                  .put(0x3FF, 11).put(1, 1).put(0x1111, 15).put(1, 1);
  }
  w.put(f.shape, 2);
  // Grayscale shape carries four more bits, but only from verid 2 on.
  if (f.shape == 3 && f.verid > 1) w.put(0, 4);
  w.put(1, 1).put(f.resolution, 16).put(1, 1).put(f.fixed, 1);
  if (f.fixed) w.put(f.increment, f.incrementBits);
  // Only a rectangular layer states its size here, so the headers of the other shapes end before
  // it.
  if (f.shape == 0) {
    w.put(f.sizeMarkers, 1).put(f.width, 13).put(1, 1).put(f.height, 13).put(1, 1);
  }
  return w.bytes();
}

std::string sizeText(const Mpeg4VolHeader& vol) {
  return std::to_string(vol.width) + "x" + std::to_string(vol.height);
}

}  // namespace

TEST(BitReader, ReadsMostSignificantFirstAndFailsForGoodPastTheEnd) {
  const Bytes bytes = {0xA5, 0x0F};
  BitReader bits(bytes.data(), bytes.size());
  // The bytes are 1010 0101 0000 1111: three bits give 101, the next nine 0 0101 0000, which is
  // 0x50 and crosses the byte boundary. Twelve bits are then used, and the failing reads below
  // must leave the position there.
  EXPECT_EQ(bits.read(3), 5u);
  EXPECT_EQ(bits.read(9), 0x50u);
  EXPECT_EQ(bits.read(0), 0u);
  EXPECT_TRUE(bits.ok());
  EXPECT_EQ(bits.read(5), 0u) << "only four bits are left";
  EXPECT_FALSE(bits.ok());
  EXPECT_EQ(bits.read(1), 0u) << "a failed reader stays failed";
  EXPECT_EQ(bits.bitPosition(), 12u);

  BitReader wide(bytes.data(), bytes.size());
  // More bits than the two bytes hold, and more than a 32-bit value could return.
  EXPECT_EQ(wide.read(33), 0u);
  EXPECT_FALSE(wide.ok());
  BitReader marker(bytes.data(), bytes.size());
  marker.read(1);
  marker.expectMarker();
  EXPECT_FALSE(marker.ok()) << "the second bit of A5 is 0";
}

// A read may take every bit that is left, and nothing past it.
TEST(BitReader, ReadsExactlyTheBitsLeft) {
  const Bytes bytes = {0xA5, 0x0F};
  struct Case {
    const char* what;
    std::vector<unsigned> counts;  // read in turn
    std::uint32_t last;            // what the last read gives
    bool ok;
  };
  const Case cases[] = {
      {"all sixteen at once", {16}, 0xA50F, true},
      {"the last four after twelve", {12, 4}, 0xF, true},
      {"the last bit after fifteen", {15, 1}, 1, true},
      {"one past the end after all sixteen", {16, 1}, 0, false},
      {"seventeen at once", {17}, 0, false},
  };
  for (const auto& c : cases) {
    BitReader bits(bytes.data(), bytes.size());
    std::uint32_t last = 0;
    // Only the last value is kept. One look at ok() after the loop is enough, since a failed
    // reader stays failed.
    for (const unsigned count : c.counts) last = bits.read(count);
    EXPECT_EQ(last, c.last) << c.what;
    EXPECT_EQ(bits.ok(), c.ok) << c.what;
  }
}

TEST(Mpeg4VolHeader, ParsesEveryOptionalPartUpToTheSize) {
  struct Case {
    std::string name;
    VolFields fields;
    bool parses;
  };
  // Every optional part at once, on the 30000 clock with steps of 1001, which is about 29.97
  // pictures a second.
  VolFields everything;
  everything.verid = 2;
  everything.aspect = 0x0F;
  everything.parWidth = 10;
  everything.parHeight = 11;
  everything.control = everything.lowDelay = everything.vbv = true;
  everything.resolution = 30000;
  everything.fixed = true;
  everything.increment = 1001;
  everything.incrementBits = 15;
  everything.width = 704;
  everything.height = 396;
  VolFields oneTick;
  oneTick.resolution = 1;
  oneTick.fixed = true;
  oneTick.increment = 1;
  oneTick.incrementBits = 1;
  // The largest values the fields can hold: 65535 in the 16 bits of the resolution, 8191 in the 13
  // bits of each side.
  VolFields widest;
  widest.resolution = 65535;
  widest.fixed = true;
  widest.increment = 65534;
  widest.incrementBits = 16;
  widest.width = 8191;
  widest.height = 8191;
  // Clocks of a power of two ticks: the increment needs one bit fewer than
  // the resolution itself.
  VolFields twoTicks;
  twoTicks.resolution = 2;
  twoTicks.fixed = true;
  twoTicks.increment = 1;
  twoTicks.incrementBits = 1;
  VolFields sixteenTicks;
  sixteenTicks.resolution = 16;
  sixteenTicks.fixed = true;
  sixteenTicks.increment = 15;
  sixteenTicks.incrementBits = 4;
  VolFields audioClock;
  // The highest tick is 32767, so 15 bits do, though 32768 itself needs 16. Steps of 1311 make
  // about 25 pictures a second.
  audioClock.resolution = 32768;
  audioClock.fixed = true;
  audioClock.increment = 1311;
  audioClock.incrementBits = 15;
  VolFields grayscale;
  grayscale.verid = 2;
  grayscale.shape = 3;
  VolFields binaryOnly;
  binaryOnly.shape = 2;
  VolFields noTicks;
  noTicks.resolution = 0;
  VolFields noWidth;
  noWidth.width = 0;
  VolFields brokenMarker;
  brokenMarker.sizeMarkers = false;
  const Case cases[] = {
      {"ffmpeg's defaults", VolFields{}, true},
      {"every optional part", everything, true},
      {"one tick per second", oneTick, true},
      {"sixteen-bit increment", widest, true},
      {"two ticks per second", twoTicks, true},
      {"sixteen ticks per second", sixteenTicks, true},
      {"32768 ticks per second", audioClock, true},
      {"grayscale shape", grayscale, false},
      {"binary-only shape", binaryOnly, false},
      {"resolution 0", noTicks, false},
      {"width 0", noWidth, false},
      {"marker before the width is 0", brokenMarker, false},
  };
  for (const auto& c : cases) {
    const Bytes bytes = buildVol(c.fields);
    Mpeg4VolHeader vol;
    ASSERT_EQ(parseMpeg4VolHeader(bytes.data(), bytes.size(), vol), c.parses) << c.name;
    // A rejected header has no values to compare, so only the result counts.
    if (!c.parses) continue;
    EXPECT_EQ(vol.width, c.fields.width) << c.name;
    EXPECT_EQ(vol.height, c.fields.height) << c.name;
    EXPECT_EQ(vol.timeIncrementResolution, c.fields.resolution) << c.name;
    EXPECT_EQ(vol.fixedVopRate, c.fields.fixed) << c.name;
    EXPECT_EQ(vol.fixedVopTimeIncrement, c.fields.increment) << c.name;
    // Without an identifier in the header the parser must report version 1, not 0.
    EXPECT_EQ(vol.verid, c.fields.verid == 0 ? 1 : c.fields.verid) << c.name;
    EXPECT_EQ(vol.aspectRatioInfo, c.fields.aspect) << c.name;
    EXPECT_EQ(vol.parWidth, c.fields.parWidth) << c.name;
    EXPECT_EQ(vol.lowDelay, c.fields.lowDelay) << c.name;
    // Every shorter block ends inside the fields, so it parses to nothing.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_FALSE(parseMpeg4VolHeader(bytes.data(), cut, vol)) << c.name << " cut to " << cut;
    }
  }
}

// A VOL ahead of the picture is found and read; it states the size to the
// decoder even where it does not read.
TEST(Mpeg4VolHeader, FoundAmongTheHeadersBeforeThePicture) {
  const Bytes vol = buildVol(VolFields{});
  // The start codes and bytes of a sequence, a visual object and a video object, which a stream
  // puts ahead of its layer header.
  const Bytes sequence = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x89, 0x13, 0, 0, 1, 0x00};
  const Bytes picture = {0, 0, 1, 0xB6, 0x10, 0x80};
  struct Case {
    std::string name;
    Bytes payload;
    bool found;
    bool statesSize;
  };
  Bytes headers = sequence;
  headers.insert(headers.end(), vol.begin(), vol.end());
  headers.insert(headers.end(), picture.begin(), picture.end());
  // The search must end at the picture's start code, so a layer header behind it does not count.
  Bytes late = picture;
  late.insert(late.end(), vol.begin(), vol.end());
  Bytes second = {0, 0, 1, 0x21};
  // Only the start code differs: the first four bytes are replaced, the fields behind them are
  // copied.
  second.insert(second.end(), vol.begin() + 4, vol.end());
  VolFields unmarked;
  unmarked.sizeMarkers = false;
  // The two answers part in the rows where a layer start code stands but its fields do not read:
  // the size counts as stated, yet no header is found. Code 0x2F is the last of the layer codes
  // 0x20 to 0x2F.
  const Case cases[] = {
      {"after sequence and object", headers, true, true},
      {"at the start", vol, true, true},
      {"layer 21", second, true, true},
      {"only after the picture", late, false, false},
      {"picture only", picture, false, false},
      {"nothing", {}, false, false},
      {"a marker bit 0", buildVol(unmarked), false, true},
      {"only the start code", {0, 0, 1, 0x2F}, false, true},
      {"start code cut", {0, 0, 1}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mpeg4HeadersStateSize(c.payload.data(), c.payload.size()), c.statesSize) << c.name;
    Mpeg4VolHeader found;
    ASSERT_EQ(findMpeg4VolHeader(c.payload.data(), c.payload.size(), found), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(sizeText(found), "640x360") << c.name;
    }
  }
}

TEST(Mpeg4VolHeader, ReadsTheSizeOfFfmpegClips) {
  // Sizes on and off the 16-pixel grid; the first keyframe carries the VOL.
  for (const std::string size : {"640x360", "704x396", "720x528", "176x144"}) {
    const std::string clip = cachedClip("vol-" + size + ".avi", "-f lavfi -i testsrc2=size=" + size +
                                                                    ":rate=25:duration=1 -c:v mpeg4 -q:v 5");
    const Bytes file = readFileBytes(clip);
    const IndexedChunk first = readAviIndex(clip).at(0);
    Mpeg4VolHeader vol;
    // The chunk's payload begins 8 bytes behind its tag, after the four letters and the four-byte
    // size.
    ASSERT_TRUE(findMpeg4VolHeader(file.data() + first.tagOffset + 8, first.size, vol)) << size;
    EXPECT_EQ(sizeText(vol), size);
    EXPECT_EQ(vol.timeIncrementResolution, 25) << size;
  }
}
