// SPDX-License-Identifier: GPL-2.0-or-later
// Still-image helpers over the FFmpeg libraries: scaling a decoded picture
// into a region of a larger RGB image, and encoding such an image as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A region of 24-bit RGB pixels, rows top-down, `stride` bytes apart.
struct RgbRegion {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// What libswscale may read past the end of a bottom-up picture's top row,
// the last in memory: a buffer given to scaleBgrPicture has this much more
// room after the picture.
constexpr std::size_t kPictureReadRoom = 256;

// Scales a 24-bit bottom-up BGR picture (bgr_rows.h, as the decompressors
// give it) of width x height, followed by kPictureReadRoom bytes, into
// `target`, with bicubic filtering. False when the libraries are missing or
// the sizes are unusable.
bool scaleBgrPicture(const std::uint8_t* picture, int width, int height, const RgbRegion& target);

// The PNG file image of `image` from libavcodec's PNG encoder; empty when
// the encoder is missing or fails.
std::vector<std::uint8_t> encodePng(const RgbRegion& image);
