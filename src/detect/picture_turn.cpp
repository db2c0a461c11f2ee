// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/picture_turn.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies a picture pixel by pixel into another region, turned by 0, 90, 180 or 270 degrees. The
// loop runs over the target and works out which source pixel lands there, so each target pixel is
// written exactly once. The two regions must not overlap, because sources are still being read
// while targets are written.
constexpr int kBytesPerPixel = 3;
constexpr int kQuarter = 90;
constexpr int kHalf = 180;
constexpr int kThreeQuarters = 270;

std::uint8_t* pixelAt(const RgbRegion& region, int x, int y) {
  return region.pixels + static_cast<std::size_t>(y) * region.stride + static_cast<std::size_t>(x) * kBytesPerPixel;
}

}  // namespace

bool turnSwapsSides(int degrees) { return degrees == kQuarter || degrees == kThreeQuarters; }

bool turnRegion(const RgbRegion& from, const RgbRegion& to, int degrees) {
  if (degrees != 0 && degrees != kQuarter && degrees != kHalf && degrees != kThreeQuarters) return false;
  const bool swapped = turnSwapsSides(degrees);
  if (to.width != (swapped ? from.height : from.width) || to.height != (swapped ? from.width : from.height)) {
    return false;
  }
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x) {
      // The source pixel that lands at (x, y) of the turned picture.
      int sx = x, sy = y;
      // From 4 x 2 to 2 x 4, target (0, 0) reads source (0, 1), the bottom left corner, and target
      // (1, 0) reads (0, 0).
      if (degrees == kQuarter) {
        sx = y;
        sy = from.height - 1 - x;
      } else if (degrees == kHalf) {
        sx = from.width - 1 - x;
        sy = from.height - 1 - y;
      } else if (degrees == kThreeQuarters) {
        sx = from.width - 1 - y;
        sy = x;
      }
      std::memcpy(pixelAt(to, x, y), pixelAt(from, sx, sy), kBytesPerPixel);
    }
  }
  return true;
}
