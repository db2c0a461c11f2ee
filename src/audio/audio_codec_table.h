// SPDX-License-Identifier: GPL-2.0-or-later
// The audio formats a preview can carry: one row per format with what
// depends on it. The header's format, the headerless vote and the audio
// clock all read this table.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"

// How the playing time of the stream's bytes is told.
enum class AudioTiming {
  ByteRate,    // from nAvgBytesPerSec: a constant number of bytes per second
  MpegFrames,  // from the MPEG audio frame headers
  Ac3Frames,   // from the AC-3 sync frames
  Untold,      // not from the bytes alone
};

struct AudioCodecInfo {
  std::uint16_t formatTag;  // wFormatTag
  const char* name;         // the audio line's codec name
  AudioTiming timing;
};

inline constexpr AudioCodecInfo kAudioCodecTable[] = {
    {kWaveFormatPcm, "pcm", AudioTiming::ByteRate},
    {kWaveFormatMpeg, "mp2", AudioTiming::MpegFrames},
    {kWaveFormatMpegLayer3, "mp3", AudioTiming::MpegFrames},
    {kWaveFormatAc3, "ac3", AudioTiming::Ac3Frames},
    {kWaveFormatAac, "aac", AudioTiming::Untold},
};

// The row of a format tag, or nullptr for a format a preview cannot carry.
inline const AudioCodecInfo* findAudioCodec(std::uint16_t formatTag) {
  for (const AudioCodecInfo& row : kAudioCodecTable) {
    if (row.formatTag == formatTag) return &row;
  }
  return nullptr;
}
