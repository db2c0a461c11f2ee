// SPDX-License-Identifier: GPL-2.0-or-later
// The MPEG audio frame header probe of the audio vote: finds the first frame
// sync in an audio chunk and reads the bitrate and sample rate of that
// header, at the rates its version and layer give.
#pragma once

#include <cstdint>

#include "audio/mpeg_audio_frame.h"

// The last 32 bytes of a chunk never begin a header.
constexpr std::uint32_t kMp3HeaderTail = 32;

// Bitrates travel in kbit/s times 1024 (131072 is 128 kbit/s); -1 marks an
// invalid table index, or a reserved version or layer.
constexpr std::int32_t kMp3InvalidValue = kMpegAudioInvalid;
constexpr std::int32_t kProbeBitsPerKbit = 1024;

class Mp3FrameHeader {
 public:
  Mp3FrameHeader() = default;

  // True when the first sync in the first length - 32 positions starts a
  // header whose bitrate and sample rate are both valid. Probing ends at the
  // first sync either way; with no sync the stored values stay as they were.
  bool probe(const std::uint8_t* data, std::uint32_t length);

  std::int32_t bitrate() const { return bitrate_; }
  std::int32_t sampleRate() const { return sampleRate_; }

 private:
  std::int32_t bitrate_ = 0;
  std::int32_t sampleRate_ = 0;
};
