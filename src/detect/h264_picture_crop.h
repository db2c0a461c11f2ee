// SPDX-License-Identifier: GPL-2.0-or-later
// The cropping of an H.264 stream whose sequence parameter set was lost.
// An encoder codes whole macroblocks: a picture off that grid is padded to
// the next one by repeating its last row and column, and the SPS crops the
// padding away again. Decoding cannot tell the crop (a padded picture
// decodes cleanly at the coded size), but the decoded pictures show it:
// past the last real line every line nearly repeats the one before it,
// while the picture's own lines differ from their neighbours far more. One
// picture's coding error can hide that; over the first pictures of a run it
// averages out.
#pragma once

#include <cstdint>
#include <vector>

#include "source/h264_parameter_writer.h"

struct H264PictureCrop {
  // Whether each edge showed where the picture ends (or that it fills the
  // coded size there); an edge that showed nothing sure crops nothing.
  bool rightSure = false;
  bool bottomSure = false;
  std::uint32_t right = 0;   // columns cropped, even
  std::uint32_t bottom = 0;  // lines cropped, even
};

// What `pictures` (Annex B access units in decode order, the first an IDR
// picture) decoded under `sets` at their coded size show of the padding at
// the right edge and the bottom.
H264PictureCrop findH264PictureCrop(const H264RebuiltSets& sets,
                                    const std::vector<std::vector<std::uint8_t>>& pictures);
