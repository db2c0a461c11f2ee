// SPDX-License-Identifier: GPL-2.0-or-later
// A silent AAC LC frame (one raw_data_block, 1024 samples) of a stream's
// channel layout: each channel's stream states no scale factor band
// (max_sfb 0), so no spectral data follows and the frame decodes as
// digital silence at any sample rate. A stream whose chunks carry ADTS
// headers gets the frame behind a header modelled on the stream's own.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_format.h"

// ADTS header: its length without CRC, and the sync word's first byte.
constexpr std::uint32_t kAdtsHeaderSize = 7;

// The raw frame for channel configuration `channels` (1 to 6, and 8 as
// channel_configuration 7 states); empty for any other.
std::vector<std::uint8_t> aacSilentRawFrame(std::uint16_t channels);

// The silent frame of the stream `format`, modelled on its chunk `data`:
// behind an ADTS header when the chunk opens with one, else raw with the
// channels of the stream's AudioSpecificConfig (or its header's count).
// False when the stream is no AAC LC or its layout has no frame here.
bool makeAacSilentFrame(const AudioFormat& format, const std::uint8_t* data, std::uint32_t length,
                        std::vector<std::uint8_t>& frame);
