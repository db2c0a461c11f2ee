// SPDX-License-Identifier: GPL-2.0-or-later
// The reference marking of H.264 slices read and written anew, and the
// memory of the reference frames after a recovery point that takes out the
// operations naming frames before it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "source/h264_reference_marking.h"
#include "source/h264_reference_memory.h"
#include "support/h264_units.h"

namespace {

using Operations = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // type, difference_of_pic_nums_minus1

constexpr std::uint32_t kPSlice = 5;
constexpr std::uint32_t kBSlice = 6;
constexpr std::uint32_t kISlice = 7;
constexpr std::uint32_t kLog2MaxFrameNum = 4;
constexpr std::uint32_t kLog2MaxPocLsb = 6;

H264Sps sps(std::uint32_t maxNumRefFrames = 4) {
  H264Sps s;
  s.log2MaxFrameNum = kLog2MaxFrameNum;
  s.log2MaxPicOrderCntLsb = kLog2MaxPocLsb;
  s.maxNumRefFrames = maxNumRefFrames;
  return s;
}

H264Pps pps(bool cabac) {
  H264Pps p;
  p.cabac = cabac;
  p.deblockingFilterControlPresent = true;
  return p;
}

struct Slice {
  Slice(std::uint32_t frame, Operations ops = {}, bool ref = true, std::uint32_t sliceType = kPSlice)
      : frameNum(frame), operations(std::move(ops)), reference(ref), type(sliceType) {}
  std::uint32_t frameNum;
  Operations operations;  // adaptive marking when there are any
  bool reference;
  std::uint32_t type;
};

// Slice data: bits that need no alignment, and a run of zero bytes that
// needs emulation prevention once escaped.
void sliceData(BitWriter& w) { w.put(0x5, 3).put(0, 24).put(0x1, 8).put(0x2B, 6); }

// A slice unit with a start code, the header's fields after the marking
// those x264 writes.
// With `bottomPoc` the PPS states bottom_field_pic_order_in_frame_present_flag.
Bytes sliceUnit(const Slice& s, bool cabac, bool bottomPoc = false) {
  BitWriter w;
  w.ue(0).ue(s.type).ue(0);                    // first_mb_in_slice, slice_type, pic_parameter_set_id
  w.put(s.frameNum, kLog2MaxFrameNum);         // frame_num
  w.put(2 * s.frameNum % 64, kLog2MaxPocLsb);  // pic_order_cnt_lsb
  if (bottomPoc) w.se(-5);                     // delta_pic_order_cnt_bottom
  const bool intra = s.type == kISlice;
  if (s.type == kBSlice) w.put(1, 1);          // direct_spatial_mv_pred_flag
  if (!intra) w.put(0, 1);                     // num_ref_idx_active_override_flag
  if (!intra) w.put(0, 1);                     // ref_pic_list_modification_flag_l0
  if (s.type == kBSlice) w.put(0, 1);          // ref_pic_list_modification_flag_l1
  if (s.reference) {
    w.put(s.operations.empty() ? 0 : 1, 1);  // adaptive_ref_pic_marking_mode_flag
    if (!s.operations.empty()) {
      for (const auto& [type, difference] : s.operations) w.ue(type).ue(difference);
      w.ue(0);
    }
  }
  if (cabac && !intra) w.ue(0);  // cabac_init_idc
  w.se(-3);              // slice_qp_delta
  w.ue(0).se(1).se(-1);  // disable_deblocking_filter_idc, slice_alpha_c0_offset_div2, slice_beta_offset_div2
  if (cabac) w.alignWithOnes();
  sliceData(w);
  w.trailing();
  return nalUnit(kNalSlice, w.bytes(), s.reference ? 2 : 0);
}

}  // namespace

TEST(H264ReferenceMarking, OperationsTakenOutLeaveTheRestOfTheSlice) {
  const Operations three = {{1, 4}, {1, 0}, {1, 2}};
  struct Case {
    const char* name;
    bool cabac;
    std::vector<bool> keep;
    Operations left;
  } const cases[] = {
      {"CABAC, the first taken out", true, {false, true, true}, {{1, 0}, {1, 2}}},
      {"CABAC, all taken out", true, {false, false, false}, {}},
      {"CAVLC, the middle one taken out", false, {true, false, true}, {{1, 4}, {1, 2}}},
      {"CAVLC, all taken out", false, {false, false, false}, {}},
      {"CAVLC, all kept", false, {true, true, true}, three},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes unit = sliceUnit({9, three}, c.cabac);
    const NalUnit slice{unit.data() + 4, unit.size() - 4};
    H264SliceMarking read;
    ASSERT_TRUE(readH264SliceMarking(sps(), pps(c.cabac), slice, read));
    EXPECT_EQ(read.frameNum, 9u);
    EXPECT_TRUE(read.reference && read.adaptive && !read.field);
    ASSERT_EQ(read.operations.size(), 3u);
    EXPECT_EQ(read.operations[0].distance, 5u);
    std::vector<std::uint8_t> rewritten;
    ASSERT_TRUE(rewriteH264SliceMarking(sps(), pps(c.cabac), slice, c.keep, rewritten));
    // The adaptive flag stays set with only the end code left.
    Bytes expected = sliceUnit({9, c.left}, c.cabac);
    if (c.left.empty()) {
      BitWriter w;
      w.ue(0).ue(kPSlice).ue(0).put(9, kLog2MaxFrameNum).put(18, kLog2MaxPocLsb).put(0, 1).put(0, 1);
      w.put(1, 1).ue(0);
      if (c.cabac) w.ue(0);
      w.se(-3).ue(0).se(1).se(-1);
      if (c.cabac) w.alignWithOnes();
      sliceData(w);
      w.trailing();
      expected = nalUnit(kNalSlice, w.bytes(), 2);
    }
    EXPECT_EQ(Bytes(rewritten.begin(), rewritten.end()), Bytes(expected.begin() + 4, expected.end()));
  }
}

// A PPS that states a bottom field's order count puts one more field
// before the marking: read past it, the operations are the slice's own.
TEST(H264ReferenceMarking, BottomFieldOrderCountBeforeTheMarking) {
  const Operations two = {{1, 6}, {1, 1}};
  H264Pps bottom = pps(false);
  bottom.bottomFieldPicOrderInFramePresent = true;
  const Bytes unit = sliceUnit({5, two}, false, true);
  const NalUnit slice{unit.data() + 4, unit.size() - 4};
  H264SliceMarking read;
  ASSERT_TRUE(readH264SliceMarking(sps(), bottom, slice, read));
  ASSERT_EQ(read.operations.size(), 2u);
  EXPECT_EQ(read.operations[0].distance, 7u);
  EXPECT_EQ(read.operations[1].distance, 2u);
  std::vector<std::uint8_t> rewritten;
  ASSERT_TRUE(rewriteH264SliceMarking(sps(), bottom, slice, {true, false}, rewritten));
  const Bytes expected = sliceUnit({5, {{1, 6}}}, false, true);
  EXPECT_EQ(Bytes(rewritten.begin(), rewritten.end()), Bytes(expected.begin() + 4, expected.end()));
}

TEST(H264ReferenceMarking, SlicesThatDoNotRead) {
  const Bytes whole = sliceUnit({3, {{1, 0}}}, true);
  struct Case {
    const char* name;
    Bytes unit;
    H264Pps pps;
  } const cases[] = {
      {"cut in the marking", Bytes(whole.begin(), whole.begin() + 8), pps(true)},
      {"another PPS", whole, [] { H264Pps p = pps(true); p.id = 1; return p; }()},
      {"a list modification without its end", nalUnit(kNalSlice, [] {
         BitWriter w;
         w.ue(0).ue(kPSlice).ue(0).put(3, kLog2MaxFrameNum).put(6, kLog2MaxPocLsb).put(0, 1).put(1, 1);
         for (int i = 0; i < 40; ++i) w.ue(0).ue(0);
         return w.trailing().bytes();
       }()), pps(true)},
  };
  for (const Case& c : cases) {
    const NalUnit slice{c.unit.data() + 4, c.unit.size() - 4};
    H264SliceMarking read;
    EXPECT_FALSE(readH264SliceMarking(sps(), c.pps, slice, read)) << c.name;
    std::vector<std::uint8_t> rewritten;
    EXPECT_FALSE(rewriteH264SliceMarking(sps(), c.pps, slice, {false}, rewritten)) << c.name;
  }
}

namespace {

// A picture in decode order, and the operations its marking keeps in the
// preview: `mended` false when it is copied as it is.
struct Picture {
  Picture(Slice s, bool m = false, Operations l = {}) : slice(std::move(s)), mended(m), left(std::move(l)) {}
  Slice slice;
  bool mended;
  Operations left;
};

}  // namespace

TEST(H264ReferenceMemory, OperationsOnFramesBeforeTheStartAreTakenOut) {
  struct Case {
    const char* name;
    std::uint32_t maxNumRefFrames;
    std::vector<Picture> pictures;
  };
  const std::vector<Case> cases = {
      // As libavcodec enters a stream midway, the start at frame_num 4
      // follows frame 0: frames 1 to 3 stand in for a gap.
      {"x264's P after a recovery point",
       4,
       {{{4, {}, true, kISlice}, false, {}},
        {{5, {{1, 4}, {1, 2}, {1, 1}}}, true, {{1, 2}, {1, 1}}},
        {{6, {}, false, kBSlice}, false, {}},
        {{6, {{1, 0}}}, false, {}}}},
      {"the start's own marking", 4, {{{4, {{1, 3}, {1, 0}}, true, kISlice}, true, {{1, 0}}}}},
      {"a frame the sliding window let go", 2,
       {{{4, {}, true, kISlice}, false, {}}, {{5, {{1, 1}, {1, 2}}}, true, {{1, 1}}}}},
      {"a frame taken out before", 4,
       {{{4, {}, true, kISlice}, false, {}},
        {{5, {{1, 1}}}, false, {}},
        {{6, {{1, 2}, {1, 0}}}, true, {{1, 0}}}}},
      {"frame_num past its wrap", 4,
       {{{14, {}, true, kISlice}, false, {}},
        {{15, {}}, false, {}},
        {{0, {{1, 1}, {1, 4}}}, true, {{1, 1}}}}},
      {"a non-reference picture has no marking", 4,
       {{{4, {}, true, kISlice}, false, {}}, {{5, {}, false, kBSlice}, false, {}}, {{5, {{1, 5}}}, true, {}}}},
      // Long-term references are not followed: what comes after is copied.
      {"an operation on long-term references", 4,
       {{{4, {}, true, kISlice}, false, {}}, {{5, {{2, 0}, {1, 5}}}, false, {}}, {{6, {{1, 6}}}, false, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264ReferenceMemory memory(sps(c.maxNumRefFrames), pps(true));
    for (std::size_t k = 0; k < c.pictures.size(); ++k) {
      const Picture& picture = c.pictures[k];
      const Bytes payload = sliceUnit(picture.slice, true);
      std::vector<std::uint8_t> mended;
      ASSERT_EQ(memory.mend(payload.data(), payload.size(), mended), picture.mended) << k;
      if (!picture.mended) continue;
      const NalUnit slice{mended.data() + 4, mended.size() - 4};
      H264SliceMarking read;
      ASSERT_TRUE(readH264SliceMarking(sps(), pps(true), slice, read)) << k;
      Operations left;
      for (const H264MarkingOperation& op : read.operations) left.push_back({op.type, op.distance - 1});
      EXPECT_EQ(left, picture.left) << k;
    }
  }
}
