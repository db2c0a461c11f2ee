// SPDX-License-Identifier: GPL-2.0-or-later
// An audio stream as its AVI header states it: the stream format (strf, a
// WAVEFORMATEX and its extra bytes) and the clock of the stream header
// (strh dwScale, dwRate, dwSampleSize), read into the AudioFormat the
// preview then describes its audio with, kept as the file has it.
#pragma once

#include <cstdint>
#include <string>

#include "audio/audio_format.h"

// WAVEFORMATEX: wFormatTag, nChannels, nSamplesPerSec, nAvgBytesPerSec,
// nBlockAlign, wBitsPerSample (16 bytes, all a PCMWAVEFORMAT has), then
// cbSize and cbSize extra bytes.
constexpr std::uint32_t kWaveFormatBaseSize = 16;
constexpr std::uint32_t kWaveFormatExSize = 18;
// WAVEFORMATEXTENSIBLE: the tag that says the format is in a GUID after
// wValidBitsPerSample and dwChannelMask, and how many extra bytes it needs.
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr std::uint32_t kExtensibleExtraSize = 22;

// The strh fields of an audio stream that time it.
struct AudioStreamClock {
  std::uint32_t scale = 0;       // dwScale
  std::uint32_t rate = 0;        // dwRate
  std::uint32_t sampleSize = 0;  // dwSampleSize
};

enum class StatedAudio {
  Carried,    // the format is one a preview can carry; `format` holds it
  Uncarried,  // a format the preview cannot carry; `format` holds its tag only
  Damaged,    // the strf or strh cannot be right (too short, zero rates)
};

// Reads `size` strf bytes at `strf` with the stream header's clock.
StatedAudio readWaveFormat(const std::uint8_t* strf, std::uint32_t size, const AudioStreamClock& clock,
                           AudioFormat& format);

// The format tag that names the codec: the subformat of an extensible
// format whose GUID is one of the wave format GUIDs, else the tag itself.
std::uint16_t codecFormatTag(const AudioFormat& format);

// The one line a run prints for a stated format it cannot keep.
std::string uncarriedAudioLine(std::uint16_t formatTag);
