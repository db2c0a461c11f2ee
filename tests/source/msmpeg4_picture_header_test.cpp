// SPDX-License-Identifier: GPL-2.0-or-later
// The slice layout of an MS MPEG-4 v3 keyframe, read from its picture header.
#include "source/msmpeg4_picture_header.h"

#include <gtest/gtest.h>

#include "common/codec_table.h"
#include "support/bit_writer.h"

namespace {

// Checks how many lines the first slice of an MS MPEG-4 v3 keyframe covers. Each row is written as
// a picture header and read back with its height, and 0 stands for no usable answer.
struct SliceCase {
  const char* name;
  std::uint32_t pictureType;  // 0 intra, 1 predicted
  std::uint32_t quantizer;
  std::uint32_t sliceCode;
  std::uint32_t height;
  std::uint32_t firstSliceLines;
};

Bytes header(const SliceCase& row) {
  BitWriter bits;
  bits.put(row.pictureType, 2).put(row.quantizer, 5).put(row.sliceCode, 5).put(0, 4);
  return bits.bytes();
}

}  // namespace

// The slice count is the code less 0x16, and a slice has whole rows of 16 lines: 496 lines are 31
// rows, a third of them is 10 rows, so 160 lines. A single slice takes the full height, even 486.
TEST(Msmpeg4PictureHeader, FirstSliceLinesFollowTheSliceCode) {
  const SliceCase cases[] = {
      {"one slice", 0, 3, 0x17, 480, 480},
      {"one slice, last row cut", 0, 3, 0x17, 486, 486},
      {"two slices", 0, 3, 0x18, 480, 240},
      {"three slices of 31 rows", 0, 3, 0x19, 496, 160},
      {"nine slices of 8 rows: none a row high", 0, 3, 0x1F, 128, 0},
      {"slice code below one slice", 0, 3, 0x16, 480, 0},
      {"quantizer 0", 0, 0, 0x17, 480, 0},
      {"predicted picture", 1, 3, 0x17, 480, 0},
  };
  for (const SliceCase& row : cases) {
    const Bytes bytes = header(row);
    EXPECT_EQ(msmpeg4FirstSliceLines(bytes.data(), bytes.size(), row.height), row.firstSliceLines) << row.name;
  }
  // Eight bits hold the type 0, the quantizer 3 and just one bit of the slice code.
  const Bytes cut = {0x06};
  EXPECT_EQ(msmpeg4FirstSliceLines(cut.data(), cut.size(), 480), 0u) << "header cut after 8 bits";
  Msmpeg4PictureHeader read;
  // Picks the two-slice row by its place, so the order of the table matters.
  const Bytes twoSlices = header(cases[2]);
  ASSERT_TRUE(readMsmpeg4PictureHeader(twoSlices.data(), twoSlices.size(), read));
  EXPECT_TRUE(read.intra);
  EXPECT_EQ(read.quantizer, 3u);
  EXPECT_EQ(read.sliceCode, 0x18u);
}
