// SPDX-License-Identifier: GPL-2.0-or-later
// How the h264 syntax judges a chunk's picture by its first slice: what
// the copy needs to leave out the leading pictures of an open-GOP start.
#include <gtest/gtest.h>

#include "common/stream_syntax.h"
#include "support/h264_units.h"

// Builds chunks from hand-made NAL units and puts two questions to kH264Syntax: which coding the
// picture has, and whether other pictures refer to it. The first is answered from the NAL type and
// the slice_type, the second from the NAL type and nal_ref_idc, which is the third argument of
// nalUnit. Parameter sets and SEI units ahead of the slice are passed over in both.
TEST(H264PictureCoding, FirstSliceJudgesThePicture) {
  const Bytes sps = nalUnit(7, {66, 0, 40, 0xF4, 0x05, 0x01, 0x7F, 0x80});
  const Bytes pps = nalUnit(8, {0xCE, 0x3C, 0x80});
  // A recovery point does not make a picture a Refresh: the I-slice behind it is in a unit of type
  // 1, not 5, and the result stays Intra.
  const Bytes recoveryPoint = nalUnit(6, seiRbsp(6, 2), 0);
  const Bytes bSlice = nalUnit(1, sliceRbsp(6), 0);
  // first_mb_in_slice with more leading zeros than the bytes there hold.
  const Bytes cutHeader = nalUnit(1, {0x00, 0x00}, 0);
  struct Case {
    const char* name;
    Bytes payload;
    // Slice types 5 to 9 code the same kinds as 0 to 4, so 6 and 1 are both B. If the first slice
    // cannot be read the answer is Unknown, even when a readable P-slice follows.
    PictureCoding coding;
  } const cases[] = {
      {"IDR", joined({sps, pps, nalUnit(5, sliceRbsp(7))}), PictureCoding::Refresh},
      {"recovery point I", joined({sps, pps, recoveryPoint, nalUnit(1, sliceRbsp(7), 2)}), PictureCoding::Intra},
      {"I-slice type 2", nalUnit(1, sliceRbsp(2), 2), PictureCoding::Intra},
      {"P", nalUnit(1, sliceRbsp(5), 2), PictureCoding::Predicted},
      {"P-slice type 0", nalUnit(1, sliceRbsp(0), 2), PictureCoding::Predicted},
      {"SP", nalUnit(1, sliceRbsp(8), 2), PictureCoding::Predicted},
      {"SI", nalUnit(1, sliceRbsp(9), 2), PictureCoding::Intra},
      {"B", bSlice, PictureCoding::Bipredicted},
      {"B-slice type 1 as a reference", nalUnit(1, sliceRbsp(1), 2), PictureCoding::Bipredicted},
      {"B, then a P-slice of the same picture", joined({bSlice, nalUnit(1, sliceRbsp(5), 0)}),
       PictureCoding::Bipredicted},
      {"B in data partition A", nalUnit(2, sliceRbsp(6), 0), PictureCoding::Bipredicted},
      {"truncated slice header", cutHeader, PictureCoding::Unknown},
      {"truncated slice header before a P-slice", joined({cutHeader, nalUnit(1, sliceRbsp(5), 2)}),
       PictureCoding::Unknown},
      {"slice_type out of range", nalUnit(1, sliceRbsp(10), 0), PictureCoding::Unknown},
      {"parameter sets only", joined({sps, pps}), PictureCoding::Unknown},
      {"no start code", {0x41, 0x9A, 0x20}, PictureCoding::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kH264Syntax.pictureCoding(c.payload.data(), c.payload.size()), c.coding) << c.name;
  }
}

// Whether no other picture refers to the chunk's picture: the first slice's
// nal_ref_idc, and never an IDR picture.
TEST(H264PictureCoding, UnreferencedByTheFirstSlicesRefIdc) {
  // Its own nal_ref_idc is 0, yet alone it must not make the chunk unreferenced: the "no slice"
  // row expects false.
  const Bytes sei = nalUnit(6, seiRbsp(6, 2), 0);
  struct Case {
    const char* name;
    Bytes payload;
    // False also covers a chunk without a slice, so it does not prove that another picture refers
    // to this one.
    bool unreferenced;
  } const cases[] = {
      {"B of nal_ref_idc 0", nalUnit(1, sliceRbsp(6), 0), true},
      {"B of nal_ref_idc 2 (a pyramid's)", nalUnit(1, sliceRbsp(6), 2), false},
      {"P of nal_ref_idc 0", joined({sei, nalUnit(1, sliceRbsp(5), 0)}), true},
      {"P", nalUnit(1, sliceRbsp(5), 2), false},
      {"IDR", nalUnit(5, sliceRbsp(7)), false},
      {"partition A of nal_ref_idc 0", nalUnit(2, sliceRbsp(6), 0), true},
      {"no slice", sei, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kH264Syntax.unreferenced(c.payload.data(), c.payload.size()), c.unreferenced) << c.name;
  }
}
