// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of a 24-bit BI_RGB bitmap, the picture every decompressor here
// gives: three bytes a pixel (blue, green, red), each row padded to four
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kBgrBytesPerPixel = 3;
constexpr std::size_t kBgrRowAlignment = 4;

// The bytes from one row's start to the next for a picture `width` pixels
// wide.
constexpr std::size_t bgrRowStride(std::uint32_t width) {
  return (static_cast<std::size_t>(width) * kBgrBytesPerPixel + kBgrRowAlignment - 1) / kBgrRowAlignment *
         kBgrRowAlignment;
}
