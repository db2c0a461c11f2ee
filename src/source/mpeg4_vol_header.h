// SPDX-License-Identifier: GPL-2.0-or-later
// The MPEG-4 Visual video object layer (VOL) header: the fields from its
// start code up to the picture size. Encoders of the Xvid and DivX 5 kind
// put it in every keyframe, or at least the first.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t kVolShapeRectangular = 0;
constexpr std::uint8_t kVolShapeBinaryOnly = 2;
constexpr std::uint8_t kVolShapeGrayscale = 3;
constexpr std::uint8_t kAspectRatioExtended = 0x0F;

struct Mpeg4VolHeader {
  std::uint8_t objectTypeIndication = 0;
  std::uint8_t verid = 1;  // video_object_layer_verid; 1 when not given
  std::uint8_t aspectRatioInfo = 0;
  std::uint8_t parWidth = 0;   // only with the extended aspect ratio
  std::uint8_t parHeight = 0;
  bool lowDelay = false;       // only with vol_control_parameters
  std::uint8_t shape = kVolShapeRectangular;
  std::uint16_t timeIncrementResolution = 0;  // ticks per second, never 0
  bool fixedVopRate = false;
  std::uint16_t fixedVopTimeIncrement = 0;    // ticks per VOP, when fixed
  std::uint16_t width = 0;   // video_object_layer_width, never 0
  std::uint16_t height = 0;  // video_object_layer_height, never 0
};

// Bits of a vop_time_increment (and a fixed_vop_time_increment): enough to
// hold every value from 0 to resolution - 1, at least one.
unsigned mpeg4TimeIncrementBits(std::uint32_t resolution);

// Parses the VOL whose start code (00 00 01 20..2F) opens `bytes`. False
// when the bytes end before the size, a marker bit is 0, the time increment
// resolution is 0, or the layer is not rectangular (and so states no size).
bool parseMpeg4VolHeader(const std::uint8_t* bytes, std::size_t length, Mpeg4VolHeader& vol);

// Looks through a keyframe's headers, up to its first picture (VOP), for a
// VOL and parses the first one found. False when there is none, or it does
// not parse.
bool findMpeg4VolHeader(const std::uint8_t* payload, std::size_t length, Mpeg4VolHeader& vol);
