// SPDX-License-Identifier: GPL-2.0-or-later
// A small bitmap font of its own for the texts drawn into pictures (the
// contact sheet's heading and tile times), so that no font has to be
// installed: printable ASCII in 5 x 7 pixel glyphs on a 6 x 9 cell, drawn
// at a whole-number scale. Any other byte is drawn as '?'.
#pragma once

#include <cstdint>
#include <string>

#include "platform/picture_image.h"

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// From one glyph's left edge to the next, and one line's top to the next.
constexpr int kGlyphAdvance = kGlyphWidth + 1;
constexpr int kLineAdvance = kGlyphHeight + 2;

// The glyph's rows, top first, each in its low five bits with the leftmost
// pixel in bit 4.
const std::uint8_t* glyphRows(char c);

// `text` as the font draws it, one glyph to a character: each character
// outside printable ASCII becomes '?', a UTF-8 sequence counting as one.
std::string drawableText(const std::string& text);

// The pixels `text` spans across, at `scale`, without the space after its
// last glyph.
int textWidth(const std::string& text, int scale);

// Draws `text` with its top left corner at x, y of `target` in the grey
// `level`, `scale` pixels to a glyph pixel; what falls outside the region
// is left out.
void drawText(const RgbRegion& target, int x, int y, const std::string& text, int scale, std::uint8_t level);

// Fills the rectangle at x, y of `width` x `height` pixels with the grey
// `level`, as far as it lies inside `target`.
void fillRect(const RgbRegion& target, int x, int y, int width, int height, std::uint8_t level);
