// SPDX-License-Identifier: GPL-2.0-or-later
// The picture header that opens every MS MPEG-4 v3 frame ("div3", "div4"):
// the picture type, the quantizer and, for a keyframe, the slice code that
// splits the picture into slices of equal height. The picture size is not
// in it. msmpeg4FirstSliceLines (common/codec_table.h) reads the height of a
// keyframe's first slice from it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Msmpeg4PictureHeader {
  bool intra = false;
  std::uint32_t quantizer = 0;
  std::uint32_t sliceCode = 0;  // keyframes only
};

// False when the payload is too short for the header.
bool readMsmpeg4PictureHeader(const std::uint8_t* payload, std::size_t length, Msmpeg4PictureHeader& header);
