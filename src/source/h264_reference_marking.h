// SPDX-License-Identifier: GPL-2.0-or-later
// The reference marking of an H.264 slice (dec_ref_pic_marking, H.264
// 7.3.3.3): its memory management operations name earlier reference
// pictures by their distance in frame_num. Read here, and written anew
// without some of the operations, the slice data after the header as it
// was.
#pragma once

#include <cstdint>
#include <vector>

#include "source/h264_nal_units.h"
#include "source/h264_pps.h"
#include "source/h264_sps.h"

// memory_management_control_operation 1: a short-term picture is a
// reference no more.
constexpr std::uint32_t kH264UnrefShortTerm = 1;

struct H264MarkingOperation {
  std::uint32_t type = 0;      // memory_management_control_operation
  std::uint32_t distance = 0;  // difference_of_pic_nums_minus1 + 1, for operations 1 and 3
};

// What a slice says of the reference pictures.
struct H264SliceMarking {
  std::uint32_t frameNum = 0;
  bool field = false;      // field_pic_flag
  bool reference = false;  // nal_ref_idc is not 0
  bool adaptive = false;   // adaptive_ref_pic_marking_mode_flag: the operations, no sliding window
  std::vector<H264MarkingOperation> operations;  // without the end code
};

// The marking of a slice unit (its NAL header first, a non-IDR slice) that
// refers to `pps`, itself of `sps`; false when the header does not read
// to its end or names another PPS.
bool readH264SliceMarking(const H264Sps& sps, const H264Pps& pps, const NalUnit& slice, H264SliceMarking& marking);

// The unit written anew (NAL header first) with only the operations whose
// place in the marking's list `keep` holds true; false when its header
// does not read.
bool rewriteH264SliceMarking(const H264Sps& sps, const H264Pps& pps, const NalUnit& slice,
                             const std::vector<bool>& keep, std::vector<std::uint8_t>& rewritten);

// Whether the header of the slice unit `slice` (its NAL header first, IDR
// or not) of `pps` reads to its end inside the unit, and, with CABAC, its
// cabac_alignment_one_bits are ones; when the unit is short enough to be
// read whole, also whether its slice data begins before its stop bit.
// Bytes that only look like a slice rarely pass.
bool h264SliceHeaderReads(const H264Sps& sps, const H264Pps& pps, const NalUnit& slice);
