// SPDX-License-Identifier: GPL-2.0-or-later
// A picture size in pixels: what a trial decodes at, what a search finds and
// what a decoded picture shows inside its padding.
#pragma once

#include <cstdint>

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PictureSize& other) const { return width == other.width && height == other.height; }
  bool operator!=(const PictureSize& other) const { return !(*this == other); }
};
