// SPDX-License-Identifier: GPL-2.0-or-later
// The audio format a preview has always carried for MP3: an
// MPEGLAYER3WAVEFORMAT with two channels and a byte clock (dwScale 1,
// dwRate the bytes per second), from the bitrate and sample rate that the
// MP3 probe reports.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"

// `bitrate` in kbit/s times 1024 (131072 is 128 kbit/s), `sampleRate` in Hz.
// The bytes per second are the whole kbit/s times 125.
AudioFormat mp3WaveFormat(std::uint32_t bitrate, std::uint32_t sampleRate);
