// SPDX-License-Identifier: GPL-2.0-or-later
// The elementary stream descriptor of an "esds" box (MPEG-4 Systems): which
// codec the stream is (objectTypeIndication), its average bitrate, and the
// decoder's own configuration (AAC's AudioSpecificConfig, MPEG-4 Visual's
// sequence and object layer headers).
#pragma once

#include <cstdint>
#include <vector>

#include "container/mp4/iso_box.h"

// objectTypeIndication values of the codecs a preview carries.
constexpr std::uint8_t kObjectMpeg4Visual = 0x20;
constexpr std::uint8_t kObjectAac = 0x40;
constexpr std::uint8_t kObjectMpeg2AacMain = 0x66;
constexpr std::uint8_t kObjectMpeg2AacLc = 0x67;
constexpr std::uint8_t kObjectMpeg2AacSsr = 0x68;
constexpr std::uint8_t kObjectMpeg2Audio = 0x69;
constexpr std::uint8_t kObjectMpeg1Audio = 0x6B;
constexpr std::uint8_t kObjectJpeg = 0x6C;
constexpr std::uint8_t kObjectAc3 = 0xA5;

struct EsDescriptor {
  std::uint8_t objectType = 0;
  std::uint32_t averageBitrate = 0;  // bits per second; 0 when not stated
  std::vector<std::uint8_t> decoderConfig;  // DecoderSpecificInfo
};

// Reads the body of an esds box (a full box holding an ES_Descriptor);
// false when it does not hold a DecoderConfigDescriptor.
bool readEsDescriptor(IsoBytes esds, EsDescriptor& descriptor);

// What an AudioSpecificConfig says of the stream.
struct StatedAacConfig {
  std::uint8_t objectType = 0;  // 1 Main, 2 LC, 5 SBR, ...
  std::uint32_t sampleRate = 0;
  std::uint8_t channels = 0;    // 0: stated in the stream itself
};
bool readAacConfig(const std::vector<std::uint8_t>& config, StatedAacConfig& aac);
