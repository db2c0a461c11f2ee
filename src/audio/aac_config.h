// SPDX-License-Identifier: GPL-2.0-or-later
// An AAC stream's configuration as its AudioSpecificConfig states it, for
// raw frames that came without one: the object type, the rate and the
// channels. The configurations a stream of lost header is tried with are
// those of nearly every file: AAC LC, mono or stereo, at 48, 44.1 or 32 kHz.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::uint8_t kAacObjectLc = 2;

struct AacConfig {
  std::uint8_t objectType = kAacObjectLc;
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
};

// The two bytes of the AudioSpecificConfig (object type, sampling frequency
// index, channel configuration, then three zero bits: 1024-sample frames,
// no core coder, no extension); empty for a rate without an index.
std::vector<std::uint8_t> audioSpecificConfig(const AacConfig& config);

// The configurations tried, in order: mono first, and at each channel
// count the rates from the most common on.
std::vector<AacConfig> usualAacConfigs();
