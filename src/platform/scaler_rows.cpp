// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/scaler_rows.h"

#include <new>

namespace {

// The widest vector libswscale uses (AVX-512), as the row alignment, and the
// room after the last row: several vectors.
constexpr std::size_t kRowAlignment = 64;
constexpr std::size_t kTrailingRoom = 4 * kRowAlignment;
constexpr int kBytesPerPixel = 3;

}  // namespace

bool ScalerRows::resize(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const std::size_t stride =
      (static_cast<std::size_t>(width) * kBytesPerPixel + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  const std::size_t needed = stride * static_cast<std::size_t>(height) + kTrailingRoom + kRowAlignment;
  if (stride > static_cast<std::size_t>(INT32_MAX)) return false;
  if (bytes_.size() < needed) {
    try {
      std::vector<std::uint8_t> bigger(needed);
      bytes_.swap(bigger);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const auto address = reinterpret_cast<std::uintptr_t>(bytes_.data());
  first_ = bytes_.data() + (kRowAlignment - address % kRowAlignment) % kRowAlignment;
  width_ = width;
  height_ = height;
  stride_ = static_cast<int>(stride);
  return true;
}
