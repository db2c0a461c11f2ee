// SPDX-License-Identifier: GPL-2.0-or-later
// JPEG markers (ITU-T T.81 B.1) as far as Motion JPEG keyframes and picture
// sizes need them: every frame is a whole JPEG image from its SOI marker,
// and its frame header (a SOF marker segment) states the size.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t kJpegMarkerPrefix = 0xFF;
constexpr std::uint8_t kJpegSoi = 0xD8;    // start of image
constexpr std::uint8_t kJpegEoi = 0xD9;    // end of image
constexpr std::uint8_t kJpegSos = 0xDA;    // start of scan
constexpr std::uint8_t kJpegSof0 = 0xC0;   // baseline DCT
constexpr std::uint8_t kJpegSof1 = 0xC1;   // extended sequential DCT
constexpr std::uint8_t kJpegSof2 = 0xC2;   // progressive DCT
constexpr std::uint8_t kJpegTem = 0x01;    // standalone, no length
constexpr std::uint8_t kJpegRstFirst = 0xD0;  // RST0..RST7: standalone
constexpr std::uint8_t kJpegRstLast = 0xD7;

// Marker segments looked at before the frame header is given up on.
constexpr unsigned kMaxJpegSegments = 64;

// Whether a payload opens a JPEG image: FF D8 FF, a marker right after SOI.
bool startsJpegImage(const std::uint8_t* payload, std::size_t length);

struct JpegFrameSize {
  std::uint16_t width = 0;   // samples per line, never 0
  std::uint16_t height = 0;  // lines, never 0
};

// Walks the marker segments after SOI, each by its length, up to the first
// SOF0, SOF1 or SOF2 segment, and reads its size. False when the image does
// not start with SOI, another frame type or the scan comes first, a segment
// runs past `length`, the size is 0, or no such segment is among the first
// kMaxJpegSegments.
bool findJpegFrameSize(const std::uint8_t* payload, std::size_t length, JpegFrameSize& size);
