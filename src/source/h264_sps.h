// SPDX-License-Identifier: GPL-2.0-or-later
// The H.264 sequence parameter set (H.264 7.3.2.1.1) as far as the picture
// size and the VUI timing (E.1.1), with the fields a slice header's reading
// depends on: the others before them are read only to be passed over, the
// high profiles' scaling lists included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "source/h264_nal_units.h"

struct H264Sps {
  std::uint8_t profileIdc = 0;
  std::uint32_t id = 0;
  std::uint32_t chromaFormatIdc = 1;  // 4:2:0 unless a high profile says otherwise
  bool separateColourPlane = false;
  std::uint32_t widthInMbs = 0;        // pic_width_in_mbs_minus1 + 1
  std::uint32_t heightInMapUnits = 0;  // pic_height_in_map_units_minus1 + 1
  std::uint32_t log2MaxFrameNum = 4;        // log2_max_frame_num_minus4 + 4
  std::uint32_t picOrderCntType = 0;
  std::uint32_t log2MaxPicOrderCntLsb = 4;  // log2_max_pic_order_cnt_lsb_minus4 + 4, for type 0
  bool deltaPicOrderAlwaysZero = false;     // for type 1
  std::uint32_t maxNumRefFrames = 0;
  bool frameMbsOnly = true;
  std::uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;  // in crop units
  std::uint16_t width = 0;   // the picture shown, after cropping; never 0
  std::uint16_t height = 0;
  // VUI timing_info, when the VUI reads as far as it.
  bool timingInfo = false;
  std::uint32_t numUnitsInTick = 0;
  std::uint32_t timeScale = 0;
  bool fixedFrameRate = false;
};

// The largest picture side a parameter set may state.
constexpr std::uint32_t kMaxH264PictureSide = 16384;

// Parses the SPS unit `unit` (its NAL header first). False when it ends
// before the cropping fields, a field is out of its range, or the size is
// 0 or above kMaxH264PictureSide. The VUI timing is taken only when the VUI
// reads completely up to it.
bool parseH264Sps(const NalUnit& unit, H264Sps& sps);

// Frames per second the SPS states: time_scale / (2 * num_units_in_tick)
// when its timing is present and fixed_frame_rate_flag set, else 0.
double h264FixedFrameRate(const H264Sps& sps);
