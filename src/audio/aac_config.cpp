// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/aac_config.h"

namespace {

// sampling_frequency_index values.
struct RateIndex {
  std::uint32_t rate;
  std::uint8_t index;
};
constexpr RateIndex kRateIndexes[] = {{96000, 0}, {88200, 1}, {64000, 2}, {48000, 3}, {44100, 4}, {32000, 5},
                                      {24000, 6}, {22050, 7}, {16000, 8}, {12000, 9}, {11025, 10}, {8000, 11}};
constexpr std::uint32_t kUsualRates[] = {48000, 44100, 32000};
// Mono first: the decoder takes a mono stream for stereo (as files that
// signal stereo for mono sound need), but not the reverse.
constexpr std::uint16_t kUsualChannels[] = {1, 2};

constexpr unsigned kObjectTypeShift = 3;  // 5 bits, then the index's top 3 bits
constexpr unsigned kIndexLowShift = 7;
constexpr unsigned kChannelShift = 3;

}  // namespace

std::vector<std::uint8_t> audioSpecificConfig(const AacConfig& config) {
  for (const RateIndex& entry : kRateIndexes) {
    if (entry.rate != config.sampleRate) continue;
    return {static_cast<std::uint8_t>(config.objectType << kObjectTypeShift | entry.index >> 1),
            static_cast<std::uint8_t>((entry.index & 1u) << kIndexLowShift | config.channels << kChannelShift)};
  }
  return {};
}

std::vector<AacConfig> usualAacConfigs() {
  std::vector<AacConfig> configs;
  for (const std::uint16_t channels : kUsualChannels) {
    for (const std::uint32_t rate : kUsualRates) configs.push_back(AacConfig{kAacObjectLc, rate, channels});
  }
  return configs;
}
