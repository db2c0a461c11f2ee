// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_sps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/h264_units.h"

namespace {

// Writes sequence parameter sets bit by bit from a struct of fields, wraps each as a NAL unit and
// checks the size and frame rate that the parser gets from it, or that it refuses it. The order in
// buildSps is the order of the H.264 syntax: most codes have no fixed length, so one field missing
// or misplaced shifts all that follow. unitOf uses NalWalker to find the unit before parsing; the
// last test checks that walker by itself.
enum class Vui { None, FixedRate, FreeRate, EndsBeforeTiming };

struct SpsFields {
  std::uint32_t profile = 66;
  std::uint32_t id = 0;
  std::uint32_t chroma = 1;     // high profiles only
  bool scalingLists = false;    // high profiles only: every list given
  std::uint32_t pocType = 0;
  // The width is in macroblocks, 40 x 16 = 640. A height unit is 16 lines, or 32 when frameMbsOnly
  // is false, so 23 gives 368.
  std::uint32_t widthMbs = 40, heightUnits = 23;
  bool frameMbsOnly = true;
  // Counted in crop units, not samples: with 4:2:0 frames one unit is two samples or two lines.
  std::uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  Vui vui = Vui::None;
  // The frame rate is timeScale / (2 x unitsInTick), since a tick is the time of one field: 60000
  // / 2002, about 29.97.
  std::uint32_t unitsInTick = 1001, timeScale = 60000;
  std::size_t keepBytes = 0;    // cut the unit to this many bytes (0: whole)
};

// For these profiles the set has chroma format, bit depths and scaling lists after the id. For
// others those fields are absent, and writing them would shift the rest.
bool isHigh(std::uint32_t profile) { return profile == 100 || profile == 110 || profile == 122 || profile == 244; }

Bytes buildSps(const SpsFields& f) {
  BitWriter w;
  w.put(f.profile, 8).put(0, 8).put(40, 8).ue(f.id);
  if (isHigh(f.profile)) {
    w.ue(f.chroma);
    if (f.chroma == 3) w.put(0, 1);
    w.ue(0).ue(0).put(0, 1).put(f.scalingLists, 1);
    if (f.scalingLists) {
      // 4:4:4 has twelve lists, the other formats eight. The first six have 16 entries, the rest
      // 64.
      for (int list = 0; list < (f.chroma == 3 ? 12 : 8); ++list) {
        w.put(1, 1);
        // Deltas that climb and fall back, ending early with a 0 scale.
        const int size = list < 6 ? 16 : 64;
        // Scaling lists start from 8. Each pair of deltas adds 1, so a list of 16 stands at 15
        // after 14 entries and ends with the code -15; a list of 64 ends with -39. A parser that
        // read on for the remaining entry would lose its place.
        int last = 8;
        for (int j = 0; j < size; ++j) {
          if (j == size - 2) {
            w.se(-last);  // next scale 0: the rest of the list repeats the last
            break;
          }
          const int delta = j % 2 == 0 ? 3 : -2;
          w.se(delta);
          last += delta;
        }
      }
    }
  }
  w.ue(0).ue(f.pocType);
  if (f.pocType == 0) w.ue(2);
  // After the flag and two offsets comes a count of 3, then that many signed offsets: 7, -7 and
  // 100. Type 2 adds no fields at all.
  if (f.pocType == 1) w.put(0, 1).se(-3).se(5).ue(3).se(7).se(-7).se(100);
  w.ue(4).put(0, 1).ue(f.widthMbs - 1).ue(f.heightUnits - 1).put(f.frameMbsOnly, 1);
  // This flag, for switching between frame and field macroblocks, exists only when fields are
  // allowed.
  if (!f.frameMbsOnly) w.put(1, 1);
  w.put(1, 1);
  const bool cropping = f.crop[0] || f.crop[1] || f.crop[2] || f.crop[3];
  w.put(cropping, 1);
  if (cropping) w.ue(f.crop[0]).ue(f.crop[1]).ue(f.crop[2]).ue(f.crop[3]);
  w.put(f.vui != Vui::None, 1);
  if (f.vui != Vui::None) {
    w.put(1, 1).put(255, 8).put(4, 16).put(3, 16);  // aspect ratio, extended SAR
    w.put(0, 1);                                    // no overscan info
    w.put(1, 1).put(5, 3).put(0, 1).put(1, 1).put(0x010101, 24);  // video signal type
    w.put(1, 1).ue(1).ue(1);                        // chroma location
    if (f.vui != Vui::EndsBeforeTiming) {
      w.put(1, 1).put(f.unitsInTick, 32).put(f.timeScale, 32).put(f.vui == Vui::FixedRate, 1);
      w.put(0, 1).put(0, 1).put(0, 1);              // no HRD, no pic_struct
    }
  }
  // Without the trailing bits the data stops after the chroma location, before any timing can be
  // read.
  if (f.vui != Vui::EndsBeforeTiming) w.trailing();
  Bytes unit = nalUnit(7, w.bytes());
  // The cut is made on the finished unit, so keepBytes includes the start code and the NAL header.
  if (f.keepBytes != 0) unit.resize(f.keepBytes);
  return unit;
}

NalUnit unitOf(const Bytes& bytes) {
  NalWalker walker(bytes.data(), bytes.size());
  NalUnit unit;
  EXPECT_TRUE(walker.next(unit));
  return unit;
}

}  // namespace

TEST(H264Sps, SizeAfterCroppingAndFieldsPassedOver) {
  struct Case {
    std::string name;
    SpsFields fields;
    bool parses;
    std::uint16_t width = 0, height = 0;
    double rate = 0.0;
  };
  // Lets a case state only the fields that differ from the defaults.
  const auto with = [](auto change) {
    SpsFields f;
    change(f);
    return f;
  };
  // Cropping traced: 1 + 2 units at the sides take 6 samples, 640 to 634. With fields a vertical
  // unit is 4 lines, so 34 x 32 = 1088 less 2 x 4 gives 1080. In 4:4:4 and monochrome a unit is
  // one sample, so 3 leaves 637. 160 units on both sides take all 640 samples, and that set is
  // refused.
  const Case cases[] = {
      {"baseline, no cropping", {}, true, 640, 368},
      {"640 x 360: 8 lines cropped as 4 chroma rows",
       with([](SpsFields& f) { f.crop[3] = 4; }), true, 640, 360},
      {"1280 x 720", with([](SpsFields& f) { f.widthMbs = 80, f.heightUnits = 45; }), true, 1280, 720},
      {"crop on all sides", with([](SpsFields& f) { f.crop[0] = 1, f.crop[1] = 2, f.crop[2] = 3, f.crop[3] = 1; }),
       true, 634, 360},
      {"fields: map units are pairs of lines, crop rows count twice",
       with([](SpsFields& f) { f.widthMbs = 120, f.heightUnits = 34, f.frameMbsOnly = false, f.crop[3] = 2; }),
       true, 1920, 1080},
      {"high profile with every scaling list",
       with([](SpsFields& f) { f.profile = 100, f.scalingLists = true, f.crop[3] = 4; }), true, 640, 360},
      {"4:4:4 with twelve lists, crop units of one sample",
       with([](SpsFields& f) { f.profile = 244, f.chroma = 3, f.scalingLists = true, f.crop[1] = 3, f.crop[3] = 4; }),
       true, 637, 364},
      {"monochrome high profile", with([](SpsFields& f) { f.profile = 100, f.chroma = 0, f.crop[3] = 8; }), true, 640,
       360},
      {"picture order count type 1", with([](SpsFields& f) { f.pocType = 1; }), true, 640, 368},
      {"picture order count type 2", with([](SpsFields& f) { f.pocType = 2; }), true, 640, 368},
      {"fixed rate 59.94 / 2", with([](SpsFields& f) { f.vui = Vui::FixedRate; }), true, 640, 368, 60000.0 / 2002},
      {"fixed rate 25, a tick of 1: the zeros are escaped",
       with([](SpsFields& f) { f.vui = Vui::FixedRate, f.unitsInTick = 1, f.timeScale = 50; }), true, 640, 368, 25.0},
      {"rate not fixed", with([](SpsFields& f) { f.vui = Vui::FreeRate; }), true, 640, 368, 0.0},
      {"VUI ends before its timing: size only", with([](SpsFields& f) { f.vui = Vui::EndsBeforeTiming; }), true, 640,
       368, 0.0},
      {"fixed rate with a time scale of 0",
       with([](SpsFields& f) { f.vui = Vui::FixedRate, f.timeScale = 0; }), true, 640, 368, 0.0},
      {"truncated before the size", with([](SpsFields& f) { f.keepBytes = 8; }), false},
      {"truncated in the scaling lists", with([](SpsFields& f) { f.profile = 100, f.scalingLists = true, f.keepBytes = 30; }),
       false},
      {"sequence parameter set id 32", with([](SpsFields& f) { f.id = 32; }), false},
      {"chroma format 4", with([](SpsFields& f) { f.profile = 100, f.chroma = 4; }), false},
      {"picture order count type 3", with([](SpsFields& f) { f.pocType = 3; }), false},
      {"1025 macroblocks wide", with([](SpsFields& f) { f.widthMbs = 1025; }), false},
      {"a million macroblocks high", with([](SpsFields& f) { f.heightUnits = 1000000; }), false},
      {"fields 16400 lines high", with([](SpsFields& f) { f.heightUnits = 513, f.frameMbsOnly = false; }), false},
      {"cropped to nothing", with([](SpsFields& f) { f.crop[0] = 160, f.crop[1] = 160; }), false},
      {"crop past the picture", with([](SpsFields& f) { f.crop[2] = 0xFFFFF; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = buildSps(c.fields);
    H264Sps sps;
    ASSERT_EQ(parseH264Sps(unitOf(bytes), sps), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(sps.width, c.width);
    EXPECT_EQ(sps.height, c.height);
    // A rate of 0 means that none is fixed. A missing or unfinished VUI, a free rate or a time
    // scale of 0 leads to it without making the parse fail.
    EXPECT_DOUBLE_EQ(h264FixedFrameRate(sps), c.rate);
  }
}

TEST(H264Sps, AnExpGolombCodeOfThirtyTwoZerosFails) {
  // profile 66, flags, level, then 32 zero bits where the id's code begins.
  const Bytes bytes = nalUnit(7, {66, 0, 40, 0, 0, 0, 0, 0x80, 0xFF});
  H264Sps sps;
  // Such a code stands for 2^32 - 1 or more, at the limit of 32 bits, so the parser has to give up
  // on it.
  EXPECT_FALSE(parseH264Sps(unitOf(bytes), sps));
}

TEST(H264NalUnits, AUnitEndsAtTheNextStartCodeEvenWithoutAHeaderAfterIt) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::size_t> lengths;  // of the units found, header included
  };
  // Lengths leave out start codes and trailing zeros, so 67 AA 00 00 counts 2. The emulation
  // prevention byte is counted: 67 00 00 03 01 CC is 6. A start code with nothing behind it ends
  // the unit before it but adds no empty one.
  const Case cases[] = {
      {"two units", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB}, {2, 2}},
      {"start code at the very end", {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1}, {3}},
      {"trailing zeros", {0, 0, 1, 0x67, 0xAA, 0, 0}, {2}},
      {"emulation prevention is no start code", {0, 0, 1, 0x67, 0, 0, 3, 1, 0xCC}, {6}},
      {"bytes before the first start code", {0x80, 0x80, 0, 0, 1, 0x65, 0x11}, {2}},
      {"no start code", {0x80, 0, 1, 0x65}, {}},
  };
  for (const Case& c : cases) {
    NalWalker walker(c.bytes.data(), c.bytes.size());
    std::vector<std::size_t> lengths;
    for (NalUnit unit; walker.next(unit);) lengths.push_back(unit.length);
    EXPECT_EQ(lengths, c.lengths) << c.name;
  }
}
