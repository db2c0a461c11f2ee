// SPDX-License-Identifier: GPL-2.0-or-later
// Rows of 24-bit pixels for libswscale to read from or write into.
// libswscale works in whole vectors and reads and writes past the last
// pixel of a row; memory it touches that way is invisible to AddressSanitizer,
// and at a width that is not a multiple of 16 it runs off a buffer of exactly
// stride x height bytes. These rows are top-down, start aligned, each row
// padded to a multiple of the alignment, and more room follows the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ScalerRows {
 public:
  // Room for width x height pixels; false when there is no memory for it.
  // Kept from call to call, so a picture of the same size costs nothing new.
  bool resize(int width, int height);

  std::uint8_t* row(int y) { return first_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_); }
  int stride() const { return stride_; }
  int rowBytes() const { return width_ * 3; }
  int height() const { return height_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t* first_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};
