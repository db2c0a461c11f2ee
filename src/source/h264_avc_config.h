// SPDX-License-Identifier: GPL-2.0-or-later
// The AVCDecoderConfigurationRecord ("avcC", from the MP4 file format): what
// an AVC1-tagged AVI keeps after the BITMAPINFOHEADER of its video format,
// the size of its units' length fields and its SPS and PPS, which its
// chunks do not carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AvcConfig {
  std::uint8_t lengthSize = 0;  // lengthSizeMinusOne + 1: 1, 2 or 4
  // Every SPS, then every PPS, each behind a four-byte start code.
  std::vector<std::uint8_t> parameterSets;
};

// Reads a record of `length` bytes; false when it is not version 1, states
// a length size of 3, or ends before its parameter sets do.
bool readAvcConfig(const std::uint8_t* record, std::size_t length, AvcConfig& config);
