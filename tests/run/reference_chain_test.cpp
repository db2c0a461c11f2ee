// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/reference_chain.h"
#include "source/h264_parameter_writer.h"
#include "support/bit_writer.h"
#include "support/h264_units.h"

namespace {


// VP9 uncompressed headers: a keyframe, and an inter frame reading the
// slots `a`, `b`, `c` and refreshing `refresh`.
Bytes vp9Keyframe() {
  BitWriter w;
  w.put(2, 2).put(0, 2).put(0, 1).put(0, 1).put(1, 1).put(0, 1).put(0x498342, 24).put(0, 16);
  return w.bytes();
}
Bytes vp9Inter(std::uint8_t refresh, unsigned a = 0, unsigned b = 1, unsigned c = 2) {
  BitWriter w;
  // The shown flag is 1 here, so no intra_only bit follows and the refresh mask comes right after
  // the next two bits. In the mask, bit n names slot n: 0x01 is slot 0, 0x02 is slot 1.
  w.put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 2).put(refresh, 8);
  for (const unsigned slot : {a, b, c}) w.put(slot, 3).put(0, 1);
  w.put(0, 16);
  return w.bytes();
}
Bytes vp9IntraOnly(std::uint8_t refresh) {
  BitWriter w;  // not shown, so intra_only is read
  w.put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(0, 1).put(0, 1).put(1, 1).put(0, 2).put(0x498342, 24);
  w.put(refresh, 8).put(0, 16);
  return w.bytes();
}

struct Step {
  char kind;      // 'K' keyframe, 'P' frame, 'L' lost unit
  Bytes header;   // for K and P
  double time;    // decode time, seconds
  bool kept;      // expected
};

void run(const char* name, const std::vector<Step>& steps) {
  // Each call builds its own chain, so no slot state carries over between scenarios. At 25 frames
  // a second one frame lasts 0.04 s, the unit in which the step times are spaced.
  ReferenceChain chain(ReferenceModel::Vp9Slots, nullptr, {}, 25.0);
  std::string got, want;
  for (const Step& s : steps) {
    ContainerUnit unit;
    unit.kind = StreamKind::Video;
    unit.lost = s.kind == 'L';
    unit.keyframe = s.kind == 'K';
    // A lost unit has no decode time; the 0 in its step only fills the field.
    unit.timed = !unit.lost;
    unit.decodeTime = s.time;
    // One digit per step, lost ones included, so a mismatch shows which step went wrong.
    got += chain.keep(unit, s.header.data(), s.header.size()) ? '1' : '0';
    want += s.kept ? '1' : '0';
  }
  EXPECT_EQ(got, want) << name;
}

}  // namespace

TEST(ReferenceChain, Vp9SlotsFollowWhatALossSpoils) {
  const Bytes key = vp9Keyframe();
  const Bytes last = vp9Inter(0x01);           // reads 0, 1, 2; refreshes LAST
  const Bytes unreferenced = vp9Inter(0x00);   // refreshes nothing
  // Reads slot 1 three times, so it depends on nothing else, and refreshes slot 0.
  const Bytes goldenOnly = vp9Inter(0x01, 1, 1, 1);
  // From 0.04 to 0.08 is one frame interval, so no frame is missing across the loss.
  run("a loss that took no frame spoils nothing",
      {{'K', key, 0.00, true}, {'P', last, 0.04, true}, {'L', {}, 0, false}, {'P', last, 0.08, true}});
  // From 0.04 to 0.12 is two intervals, so one frame is missing, and which slots it refreshed is
  // unknown.
  run("a loss that took a frame spoils every slot to the next keyframe",
      {{'K', key, 0.00, true}, {'P', last, 0.04, true}, {'L', {}, 0, false}, {'P', last, 0.12, false},
       {'P', last, 0.16, false}, {'K', key, 0.20, true}, {'P', last, 0.24, true}});
  // The intra-only frame makes slot 1 good again, and the frame reading only slot 1 then restores
  // slot 0. The last frame is still dropped because it also reads slot 2, which nothing has
  // refreshed since the loss.
  run("an intra-only frame refreshes the slots it names",
      {{'K', key, 0.00, true}, {'L', {}, 0, false}, {'P', last, 0.12, false}, {'P', vp9IntraOnly(0x02), 0.16, true},
       {'P', goldenOnly, 0.20, true}, {'P', last, 0.24, false}});
  run("a frame that refreshes nothing keeps the slots as they were",
      {{'K', key, 0.00, true}, {'P', unreferenced, 0.04, true}, {'P', last, 0.08, true}});
  // Two zero bytes lack the leading 2 that the other headers start with. The frame after it is on
  // time but is dropped too.
  run("an unreadable header spoils every slot",
      {{'K', key, 0.00, true}, {'P', {0x00, 0x00}, 0.04, false}, {'P', last, 0.08, false}});
}

TEST(ReferenceChain, WithoutAModelALossBreaksTheChain) {
  ReferenceChain chain(ReferenceModel::None, nullptr, {}, 25.0);
  std::string got;
  // Iterating a std::string rather than the literal leaves out the terminating null. The units
  // carry no time or payload, so only the lost and keyframe flags differ between steps.
  for (const char kind : std::string("KPLPPKP")) {
    ContainerUnit unit;
    unit.lost = kind == 'L';
    unit.keyframe = kind == 'K';
    got += chain.keep(unit, nullptr, 0) ? '1' : '0';
  }
  EXPECT_EQ(got, "1100011");
}

namespace {

// H.264 slices under sets of a 4-bit frame_num: an IDR picture, and
// pictures of frame_num `frameNum`, reference pictures or not.
Bytes h264Slice(std::uint8_t nalType, std::uint32_t sliceType, std::uint32_t frameNum, std::uint8_t refIdc) {
  BitWriter w;
  // The 4 bits of frame_num must match log2MaxFrameNum in the sets, or the number would be
  // misread.
  w.ue(0).ue(sliceType).ue(0).put(frameNum, 4).put(0x5A5A, 16).trailing();
  return nalUnit(nalType, w.bytes(), refIdc);
}

}  // namespace

TEST(ReferenceChain, H264FrameNumbersShowWhetherALossTookAReference) {
  H264RebuiltSets rebuilt;
  rebuilt.widthInMbs = 20;
  rebuilt.heightInMbs = 12;
  rebuilt.log2MaxFrameNum = 4;
  const Bytes sets = h264AnnexBSets(rebuilt);
  struct Step {
    char kind;  // 'K' IDR, 'P' reference picture, 'B' picture of nal_ref_idc 0, 'L' lost
    std::uint32_t frameNum;
    double time;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* kept;
  };
  // After frame_num 1, a 2 means no reference is missing, while a 3 means number 2 was lost. Four
  // bits wrap at 16, so in the third case a 2 also fits 16 lost references; only the gap of 17
  // frame intervals tells them apart. In the last case the pictures of nal_ref_idc 0 do not
  // advance the count, so 1 still follows the keyframe's 0.
  const Case cases[] = {
      {"a lost picture of nal_ref_idc 0", {{'K', 0, 0.00}, {'P', 1, 0.04}, {'L', 0, 0}, {'P', 2, 0.12}, {'B', 3, 0.16}},
       "11011"},
      {"a lost reference picture",
       {{'K', 0, 0.00}, {'P', 1, 0.04}, {'L', 0, 0}, {'P', 3, 0.12}, {'P', 4, 0.16}, {'K', 0, 0.20}, {'P', 1, 0.24}},
       "1100011"},
      {"a loss of a whole turn of the count", {{'K', 0, 0.00}, {'P', 1, 0.04}, {'L', 0, 0}, {'P', 2, 0.04 + 17 * 0.04}},
       "1100"},
      {"pictures of nal_ref_idc 0 count from the last reference",
       {{'K', 0, 0.00}, {'B', 1, 0.04}, {'B', 1, 0.08}, {'L', 0, 0}, {'P', 1, 0.16}}, "11101"},
  };
  for (const Case& c : cases) {
    ReferenceChain chain(ReferenceModel::FrameNumbers, &kH264Syntax, sets, 25.0);
    std::string got;
    for (const Step& s : c.steps) {
      ContainerUnit unit;
      unit.lost = s.kind == 'L';
      unit.keyframe = s.kind == 'K';
      unit.timed = !unit.lost;
      unit.decodeTime = s.time;
      // An IDR picture restarts the count, so its slice is written with frame_num 0, and it
      // carries the sets in front as in an Annex B stream.
      const Bytes payload = s.kind == 'K'   ? joined({sets, h264Slice(5, 7, 0, 3)})
                            : s.kind == 'P' ? h264Slice(1, 5, s.frameNum, 2)
                            : s.kind == 'B' ? h264Slice(1, 6, s.frameNum, 0)
                                            : Bytes{};
      got += chain.keep(unit, payload.data(), payload.size()) ? '1' : '0';
    }
    EXPECT_EQ(got, c.kept) << c.name;
  }
}
