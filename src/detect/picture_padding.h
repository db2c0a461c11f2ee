// SPDX-License-Identifier: GPL-2.0-or-later
// The picture inside a coded size. An encoder codes whole macroblocks of
// 16 x 16 pixels; a picture whose size is off that grid is padded by
// repeating its last row downward and its last column to the right. The
// repetition survives coding: an 8 x 8 block made only of repeated rows holds
// no vertical detail, so it decodes to rows that are exactly alike (and
// columns likewise). A picture that is truly uniform at its edge (letterbox
// bars, a plain card) repeats too, but its repeated row is itself flat; only
// a row with detail, repeated exactly, is taken as padding. Padding shorter
// than a block shares it with real rows and comes out of coding only nearly
// alike; it is taken where it repeats a row with detail far more closely
// than the picture's rows come to each other.
#pragma once

#include <cstdint>

#include "detect/row_alignment.h"

// Lines of 4:2:0 pictures share their chroma in pairs, so in a decoded
// 24-bit picture the two lines of a pair are byte-identical where their
// luma is; across pairs only the luma repeats.
constexpr std::uint32_t kChromaPair = 2;
// Rows (columns) of one coded block: the last block line of a padded picture
// is all padding once the padding is this long.
constexpr std::uint32_t kCodedBlockLines = 8;

// The size of the picture inside `width` x `height` (both multiples of the
// macroblock size) that the keyframe's decoded picture shows by its padding:
// 24-bit, bottom-up, rows padded to four bytes. A dimension without that
// evidence stays as given. The height found is even, as 4:2:0 sizes are.
PictureSize pictureInsidePadding(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height);

// Which edges of the same picture show nothing either way: the last coded
// block line repeats one line, and yet that line is plain or the picture
// repeats it higher up too, as padding of a plain last line and a picture
// that is plain down to its edge both do. No decode tells such a picture's
// size from one up to a macroblock smaller.
struct PlainEdges {
  bool right = false;
  bool bottom = false;
};
PlainEdges plainPictureEdges(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height);
