// SPDX-License-Identifier: GPL-2.0-or-later
// Rebuilds the parameter sets of an H.264 stream that lost them (they lived
// in its container's index): the x264 settings SEI states most of them,
// the slice headers the frame number and picture order count layout, and
// trial decodes of the first IDR picture the rest: width, pic_init_qp and
// the 8x8 transform from its first two macroblock rows, then the height as
// the largest at which its slices decode, cover the picture and nothing of
// it is concealed. Without the SEI, the first pictures decoded as a run
// choose what the slices parse by (reference index defaults, weighted
// prediction, the reference frames kept) and picture evidence what they do
// not (a CAVLC stream's initial QP, the chroma QP offset, implicit
// bi-prediction weights). Each choice is confirmed over the first pictures,
// decoded clean twice to the same pictures; one that fails is dropped for
// the next candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "source/h264_parameter_writer.h"

struct H264ParameterSearch {
  bool found = false;
  bool fromSettings = false;  // the x264 settings SEI was there
  H264RebuiltSets sets;
  std::vector<std::uint8_t> annexB;  // SPS and PPS, each behind a start code
  std::uint32_t width = 0, height = 0;  // the picture shown
  std::uint32_t trials = 0;             // trial decodes of the first picture
  std::uint32_t pictureDecodes = 0;     // pictures decoded in runs to choose and confirm
  std::vector<std::string> defaults;    // what was taken without evidence
};

// The stream's first pictures as gathered under the given sets (SPS and PPS
// in Annex B form), the first an IDR picture; empty when none are.
using PicturesUnder =
    std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>& sets)>;

// Searches the sets for `pictures` (Annex B access units in decode order,
// the first an IDR picture, gathered without sets); `picturesUnder`, when
// given, gathers them again under a candidate's sets for its choices and
// confirmation.
H264ParameterSearch rebuildH264Parameters(const std::vector<std::vector<std::uint8_t>>& pictures,
                                          const PicturesUnder& picturesUnder = {});
