// SPDX-License-Identifier: GPL-2.0-or-later
// The picture inside a coded size. An encoder codes whole macroblocks of
// 16 x 16 pixels; a picture whose size is off that grid is padded by
// repeating its last row downward and its last column to the right. The
// repetition survives coding: an 8 x 8 block made only of repeated rows holds
// no vertical detail, so every column of it decodes exactly constant (and
// its rows likewise across). A picture that is truly uniform at its edge
// (letterbox bars, a plain card) repeats too, but its repeated row is itself
// flat; so the last block line is taken as padding where each of its blocks
// is constant down its columns and macroblock columns of it vary along it.
// Padding shorter than a block shares it with real rows and comes out of
// coding only nearly alike; it is taken where its lines differ from each
// other far less than the picture's lines above them do.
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
// that is plain down to its edge both do (`right`, `bottom`). No decode
// tells such a picture's size from one up to a macroblock smaller. And
// which show nothing sure (`nearlyRight`, `nearlyBottom`): the last lines
// of a block come close to repeating the one above them, not clearly
// enough to be taken as padding; the side found there is only a guess.
struct PlainEdges {
  bool right = false;
  bool bottom = false;
  bool nearlyRight = false;
  bool nearlyBottom = false;
};
PlainEdges plainPictureEdges(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height);

// Both of the above from one look at the picture.
struct PaddingFinding {
  PictureSize picture;
  PlainEdges edges;
};
PaddingFinding findPadding(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height);
