// SPDX-License-Identifier: GPL-2.0-or-later
// A picture turned as its display matrix says it is shown (a phone held
// upright records its frames on their side): by quarter turns clockwise.
#pragma once

#include "platform/picture_image.h"

// Whether a turn of `degrees` (0, 90, 180 or 270) swaps width and height.
bool turnSwapsSides(int degrees);

// Copies `from` into `to` turned clockwise by `degrees`; `to` is from's
// size with the sides swapped for a quarter turn. False (nothing copied)
// when the degrees are not a quarter turn or the sizes do not fit.
bool turnRegion(const RgbRegion& from, const RgbRegion& to, int degrees);
