// SPDX-License-Identifier: GPL-2.0-or-later
// MPEG-4 Visual start codes: the prefix 00 00 01 and the code byte after
// it that names what follows.
#pragma once

#include <cstdint>

constexpr std::uint32_t kStartCodeSize = 4;  // 00 00 01 xx
constexpr std::uint8_t kStartCodePrefix[3] = {0x00, 0x00, 0x01};

constexpr std::uint8_t kVideoObjectFirst = 0x00;  // video_object_start_code 00..1F
constexpr std::uint8_t kVideoObjectLast = 0x1F;
constexpr std::uint8_t kVolFirst = 0x20;  // video_object_layer_start_code 20..2F
constexpr std::uint8_t kVolLast = 0x2F;
constexpr std::uint8_t kVisualObjectSequence = 0xB0;
constexpr std::uint8_t kGroupOfVops = 0xB3;
constexpr std::uint8_t kVisualObject = 0xB5;
constexpr std::uint8_t kVop = 0xB6;

// vop_coding_type, the two bits right after the VOP start code.
constexpr std::uint8_t kVopCodingTypeShift = 6;
constexpr std::uint8_t kVopIntra = 0;

inline bool isStartCodeAt(const std::uint8_t* bytes) {
  return bytes[0] == kStartCodePrefix[0] && bytes[1] == kStartCodePrefix[1] && bytes[2] == kStartCodePrefix[2];
}
