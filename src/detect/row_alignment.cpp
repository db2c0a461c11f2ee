// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/row_alignment.h"

#include <cstdlib>

#include "platform/bgr_rows.h"

namespace {

// Partial macroblocks are dropped by the integer division, and the first factor is widened so that
// the product is formed in 64 bits.
std::uint64_t macroblocks(std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint64_t>(width / kMacroblockSize) * (height / kMacroblockSize);
}

}  // namespace

std::vector<PictureSize> macroblockAliases(std::uint32_t width, std::uint32_t height, std::uint32_t minWidth,
                                           std::uint32_t maxWidth, std::uint32_t minHeight,
                                           std::uint32_t maxHeight, std::uint32_t step) {
  std::vector<PictureSize> aliases;
  // A step of 0 would keep both loops below from ever advancing.
  if (step == 0 || width % kMacroblockSize != 0 || height % kMacroblockSize != 0) return aliases;
  const std::uint64_t count = macroblocks(width, height);
  // The 64-bit counters cannot wrap past a maximum near the 32-bit limit, which would make the
  // loop endless.
  for (std::uint64_t h = minHeight; h <= maxHeight; h += step) {
    if (h % kMacroblockSize != 0) continue;
    for (std::uint64_t w = minWidth; w <= maxWidth; w += step) {
      if (w % kMacroblockSize != 0 || w <= h || (w == width && h == height)) continue;
      // For 640 x 480 the count is 40 * 30 = 1200, so 800 x 384 (50 * 24) is listed.
      if (macroblocks(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)) == count) {
        aliases.push_back({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
      }
    }
  }
  return aliases;
}

double rowDiscontinuity(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  // Without two rows there is nothing to compare; the 0.0 returned equals the score of perfectly
  // matching rows.
  if (picture == nullptr || width == 0 || height < 2) return 0.0;
  const std::size_t rowBytes = bgrRowStride(width);
  // Bytes of the stride beyond the pixels stay out of the sum and the mean.
  const std::size_t used = static_cast<std::size_t>(width) * kBgrBytesPerPixel;
  std::uint64_t total = 0;
  for (std::uint32_t row = 0; row + 1 < height; ++row) {
    const std::uint8_t* upper = picture + row * rowBytes;
    const std::uint8_t* lower = upper + rowBytes;
    for (std::size_t i = 0; i < used; ++i) total += static_cast<std::uint64_t>(std::abs(upper[i] - lower[i]));
  }
  // Divides by the byte pairs compared: width 2 and height 3 give 6 * 2 = 12.
  return static_cast<double>(total) / (static_cast<double>(used) * (height - 1));
}
