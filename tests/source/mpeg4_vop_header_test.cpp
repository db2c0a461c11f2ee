// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/mpeg4_vop_header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bit_writer.h"

namespace {

// Checks how the time of an MPEG-4 picture is read from its header. A VopFields holds one header's
// values, buildVop writes them as bits, and the first test expects the parser to return them or to
// refuse the header. The second test puts other headers ahead of one picture and expects the
// search to find it and to tell whether a group header came before.
struct VopFields {
  std::uint32_t codingType = 1;
  std::uint32_t seconds = 0;
  std::uint32_t increment = 7;
  unsigned incrementBits = 5;  // a resolution of 25
  std::uint32_t firstMarker = 1, secondMarker = 1;
  std::uint32_t coded = 1;
};

// Writes the start code, the coding type and then the time. The seconds are as many 1 bits closed
// by a 0, so {1, 0, 7, 5} gives 01, 0, marker 1, 00111, marker 1 and the coded bit 1.
Bytes buildVop(const VopFields& f) {
  BitWriter w;
  w.put(0x000001B6, 32).put(f.codingType, 2);
  for (std::uint32_t s = 0; s < f.seconds; ++s) w.put(1, 1);
  w.put(0, 1).put(f.firstMarker, 1).put(f.increment, f.incrementBits).put(f.secondMarker, 1);
  w.put(f.coded, 1).put(0x55, 8);  // vop_coded and what follows
  return w.bytes();
}

}  // namespace

TEST(Mpeg4VopHeader, ReadsWhenThePictureIsShown) {
  struct Case {
    std::string what;
    VopFields fields;
    std::uint32_t resolution;
    bool parses;
  };
  // The fields are given in the order coding type, seconds, increment, its bits, the two markers
  // and coded; those left out keep their defaults.
  const Case cases[] = {
      {"P-picture at tick 7 of 25", {1, 0, 7, 5}, 25, true},
      {"I-picture two seconds on", {0, 2, 24, 5}, 25, true},
      {"1001-tick steps on a 30000 clock", {2, 1, 29029, 15}, 30000, true},
      {"a clock of one tick a second", {1, 3, 0, 1}, 1, true},
      {"the last tick of a 16-tick clock", {1, 0, 15, 4}, 16, true},
      {"a 32768-tick clock", {0, 1, 32767, 15}, 32768, true},
      {"increment not below the resolution", {1, 0, 25, 5}, 25, false},
      {"first marker bit 0", {1, 0, 7, 5, 0, 1}, 25, false},
      {"second marker bit 0", {1, 0, 7, 5, 1, 0}, 25, false},
      {"seconds past the limit", {1, kMaxModuloSeconds + 1, 7, 5}, 25, false},
      {"a placeholder (vop_coded 0)", {1, 0, 7, 5, 1, 1, 0}, 25, true},
  };
  for (const auto& c : cases) {
    const Bytes vop = buildVop(c.fields);
    Mpeg4VopTime time;
    ASSERT_EQ(parseMpeg4VopTime(vop.data(), vop.size(), c.resolution, time), c.parses) << c.what;
    if (!c.parses) continue;
    EXPECT_EQ(time.codingType, c.fields.codingType) << c.what;
    EXPECT_EQ(time.moduloSeconds, c.fields.seconds) << c.what;
    EXPECT_EQ(time.increment, c.fields.increment) << c.what;
    EXPECT_EQ(time.coded, c.fields.coded != 0) << c.what;
  }
  // Every shorter cut of a good header fails, never reading past its end.
  const Bytes whole = buildVop({1, 3, 7, 5});
  // The header's 54 bits fill seven bytes, so the cuts run from 0 to 4 bytes and the longest holds
  // just the start code.
  for (std::size_t length = 0; length + 2 < whole.size(); ++length) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    Mpeg4VopTime time;
    EXPECT_FALSE(parseMpeg4VopTime(cut.data(), cut.size(), 25, time)) << length;
  }
}

TEST(Mpeg4VopHeader, FindsTheFirstPictureOfAChunk) {
  const Bytes vop = buildVop({0, 1, 9, 5});
  const Bytes group = {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x20};
  // The start code of a layer with one byte behind it, not a header that would parse.
  const Bytes layerStart = {0x00, 0x00, 0x01, 0x20, 0x55};
  struct Case {
    std::string what;
    Bytes before;
    bool found, afterGroup;
  };
  const Case cases[] = {
      {"picture alone", {}, true, false},
      {"after a layer header", layerStart, true, false},
      {"after a group of VOPs", group, true, true},
      {"no picture at all", layerStart, false, false},
  };
  for (const auto& c : cases) {
    Bytes payload = c.before;
    // The case's name decides whether a picture is added, so the text here and in the table must
    // stay the same.
    if (c.what != "no picture at all") payload.insert(payload.end(), vop.begin(), vop.end());
    Mpeg4VopTime time;
    ASSERT_EQ(findMpeg4VopTime(payload.data(), payload.size(), 25, time), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(time.afterGroup, c.afterGroup) << c.what;
    EXPECT_EQ(time.moduloSeconds, 1u) << c.what;
    EXPECT_EQ(time.increment, 9u) << c.what;
  }
}
