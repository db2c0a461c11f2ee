// SPDX-License-Identifier: GPL-2.0-or-later
// What the slice headers of a stream tell of its lost parameter sets,
// read without decoding: the length of frame_num (reference pictures count
// it up by one), the picture order count's type and length (the counts of
// a run of pictures are distinct and near twice their decode order), the
// entropy coder (CABAC slice data starts byte-aligned after one bits) and
// the range pic_init_qp may take (every slice's QP lies in 0..51).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct H264SliceLayout {
  bool found = false;  // the first picture is an IDR picture whose header read
  std::uint32_t log2MaxFrameNum = 4;
  bool frameNumShown = false;  // some picture after the IDR told it
  // Of the pictures read, how many follow on by that length (the others
  // are other bytes taken for pictures, or read wrongly at it).
  std::size_t picturesFollowing = 0;
  std::size_t picturesRead = 0;
  std::uint32_t picOrderCntType = 2;
  std::uint32_t log2MaxPicOrderCntLsb = 0;
  bool bFrames = false;
  // Whether the IDR slices' alignment allows CABAC.
  bool cabacPossible = true;
  std::int32_t picInitQpLow = 0;
  std::int32_t picInitQpHigh = 51;
};

// Reads the first slice headers of `pictures` (Annex B access units in
// decode order, the first an IDR picture), assuming the parameter sets of
// common encoders (frame pictures, deblocking control present, PPS 0).
H264SliceLayout readH264SliceLayout(const std::vector<std::vector<std::uint8_t>>& pictures);
