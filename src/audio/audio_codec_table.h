// SPDX-License-Identifier: GPL-2.0-or-later
// The audio formats a preview can carry: one row per format with what
// depends on it. The header's format, the headerless vote and the audio
// clock all read this table.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/aac_silence.h"

#include "audio/audio_format.h"
#include "audio/audio_frame.h"

// How the playing time of the stream's bytes is told.
enum class AudioTiming {
  ByteRate,  // from nAvgBytesPerSec: a constant number of bytes per second
  Frames,    // from the frame headers of the row's framed syntax
  Untold,    // not from the bytes alone
};

struct AudioCodecInfo {
  std::uint16_t formatTag;  // wFormatTag
  const char* name;         // the audio line's codec name
  AudioTiming timing;
  const FramedAudioSyntax* frames;  // how a framed stream's frames read; null for any other
  // The header's word is checked against the frames in the chunks, which
  // also tell a variable bitrate: AVI headers of MPEG audio are often wrong.
  bool statedChecked;
  // The audio line prints nAvgBytesPerSec in kbit/s times 1024, as the MP3
  // probe's bitrates are (else bits per second).
  bool reportsProbeUnits;
  // The stream may hold long runs of zero bytes by itself (silent samples,
  // MPEG frames of silence), so that such a run tells no damage.
  bool holdsZeroRuns;
  // Makes the silent frame a hole's sound is filled with, modelled on a
  // chunk of the stream; false when it cannot. Null for formats whose
  // silence is made otherwise (see audio/silence_frames.h) or not at all.
  bool (*silentFrame)(const AudioFormat& format, const std::uint8_t* chunk, std::uint32_t length,
                      std::vector<std::uint8_t>& frame) = nullptr;
};

inline constexpr AudioCodecInfo kAudioCodecTable[] = {
    {kWaveFormatPcm, "pcm", AudioTiming::ByteRate, nullptr, false, false, true},
    {kWaveFormatMpeg, "mp2", AudioTiming::Frames, &kMpegAudioFrames, true, false, true},
    {kWaveFormatMpegLayer3, "mp3", AudioTiming::Frames, &kMpegAudioFrames, true, true, true},
    {kWaveFormatAc3, "ac3", AudioTiming::Frames, &kAc3Frames, false, false, false},
    {kWaveFormatAac, "aac", AudioTiming::Untold, nullptr, false, false, false, makeAacSilentFrame},
};

// The row of a format tag, or nullptr for a format a preview cannot carry.
inline const AudioCodecInfo* findAudioCodec(std::uint16_t formatTag) {
  for (const AudioCodecInfo& row : kAudioCodecTable) {
    if (row.formatTag == formatTag) return &row;
  }
  return nullptr;
}
