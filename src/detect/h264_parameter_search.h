// SPDX-License-Identifier: GPL-2.0-or-later
// Rebuilds the parameter sets of an H.264 stream that lost them (they lived
// in its container's index): the x264 settings SEI states most of them,
// the slice headers the frame number and picture order count layout, and
// trial decodes of the first IDR picture the rest: width, pic_init_qp and
// the 8x8 transform from its first two macroblock rows, then the height as
// the largest at which its slices decode, cover the picture and nothing of
// it is concealed. What decoding cannot tell takes the settings' value or
// a stated default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/h264_parameter_writer.h"

struct H264ParameterSearch {
  bool found = false;
  bool fromSettings = false;  // the x264 settings SEI was there
  H264RebuiltSets sets;
  std::vector<std::uint8_t> annexB;  // SPS and PPS, each behind a start code
  std::uint32_t width = 0, height = 0;  // the picture shown
  std::uint32_t trials = 0;             // decodes made
  std::vector<std::string> defaults;    // what was taken without evidence
};

// Searches the sets for `pictures` (Annex B access units in decode order,
// the first an IDR picture).
H264ParameterSearch rebuildH264Parameters(const std::vector<std::vector<std::uint8_t>>& pictures);
