// SPDX-License-Identifier: GPL-2.0-or-later
// A preview's audio format from what a container states about its audio
// track: AAC from its AudioSpecificConfig, PCM from its sample layout, and
// the framed formats (MPEG audio, AC-3) from the header of a first frame.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_format.h"

// AAC as FFmpeg's AVI muxer writes it: the configuration as the format's
// extra bytes, one 1024-sample frame a unit (dwScale 1024, dwRate the
// sample rate), nBlockAlign 768 a channel. Not present() without a rate or
// channels.
AudioFormat aacStatedFormat(const std::vector<std::uint8_t>& config, std::uint32_t sampleRate,
                            std::uint16_t channels, std::uint32_t bytesPerSecond);

// Little-endian PCM of 8 or 16 bits; not present() for other layouts.
AudioFormat pcmStatedFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits);

// The format of `formatTag`'s framed syntax as the frame that `bytes`
// begin with describes it; not present() when no such frame begins there.
AudioFormat firstFrameFormat(std::uint16_t formatTag, const std::uint8_t* bytes, std::uint32_t count);
