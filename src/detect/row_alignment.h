// SPDX-License-Identifier: GPL-2.0-or-later
// Telling apart picture sizes that hold the same number of macroblocks.
// A keyframe of a plain scene (a wall, a colour card, black bars) decodes
// cleanly at every such size: the codec reads the same macroblocks and only
// wraps them into rows of another length. At a wrong width the rows of
// macroblocks are shifted against each other, so edges break at every
// macroblock row; at the true width the picture's rows line up.
#pragma once

#include <cstdint>
#include <vector>

#include "common/picture_size.h"

// Pictures of all codecs here are coded in macroblocks of 16 x 16 pixels.
constexpr std::uint32_t kMacroblockSize = 16;

// The sizes of the grid (from `minWidth`/`minHeight` up to the maxima in
// steps of `step`) other than width x height that hold exactly as many
// macroblocks, and are wider than high as the size search assumes. None
// when width x height is not made of whole macroblocks.
std::vector<PictureSize> macroblockAliases(std::uint32_t width, std::uint32_t height, std::uint32_t minWidth,
                                           std::uint32_t maxWidth, std::uint32_t minHeight,
                                           std::uint32_t maxHeight, std::uint32_t step);

// How badly the rows of a decoded picture (24-bit, platform/bgr_rows.h) fail
// to line up: the mean absolute difference of every byte from the byte below
// it. Lower is more like a real picture.
double rowDiscontinuity(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height);
