// SPDX-License-Identifier: GPL-2.0-or-later
// The H.264 picture parameter set (H.264 7.3.2.2) as far as the fields a
// slice header's reading depends on.
#pragma once

#include <cstdint>

#include "source/h264_nal_units.h"

struct H264Pps {
  std::uint32_t id = 0;
  std::uint32_t spsId = 0;
  bool cabac = false;                         // entropy_coding_mode_flag
  bool bottomFieldPicOrderInFramePresent = false;
  std::uint32_t numRefIdxL0Default = 1;       // num_ref_idx_l0_default_active_minus1 + 1
  std::uint32_t numRefIdxL1Default = 1;
  bool weightedPred = false;                  // weighted_pred_flag
  std::uint32_t weightedBipredIdc = 0;
  bool deblockingFilterControlPresent = false;
  bool redundantPicCntPresent = false;
};

// Parses the PPS unit `unit` (its NAL header first). False when it ends
// before redundant_pic_cnt_present_flag, a field is out of its range, or it
// has slice groups (whose slices this reading does not follow).
bool parseH264Pps(const NalUnit& unit, H264Pps& pps);
