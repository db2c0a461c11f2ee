// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of a framed audio stream (MPEG audio or AC-3) read alike: what
// the frame walks need to step from one frame to the next, tell how long a
// frame plays and whether two frames belong to one stream.
#pragma once

#include <cstdint>

#include "audio/ac3_frame.h"
#include "audio/mpeg_audio_frame.h"

enum class AudioFrameKind {
  Mpeg,  // MPEG-1/2/2.5 audio, any layer
  Ac3,
};

struct AudioFrame {
  AudioFrameKind kind = AudioFrameKind::Mpeg;
  std::uint8_t version = 0;         // MPEG only: the header's version and layer
  std::uint8_t layer = 0;
  std::uint32_t bytes = 0;          // the whole frame
  std::uint32_t samples = 0;        // per channel
  std::uint32_t sampleRate = 0;     // Hz
  std::uint32_t bitsPerSecond = 0;
  std::uint16_t channels = 0;

  bool sameStreamAs(const AudioFrame& other) const {
    return kind == other.kind && version == other.version && layer == other.layer &&
           sampleRate == other.sampleRate && channels == other.channels;
  }
};

enum class FrameRead {
  Frame,     // a frame begins here
  NotFrame,  // none does
  Short,     // the bytes there are could begin one; more are needed to tell
};

// The header bytes a frame of this kind is decoded from.
std::uint32_t audioFrameHeaderSize(AudioFrameKind kind);

// Reads the frame that may begin at `data`, of which `available` bytes are
// at hand. With `checked`, a frame whose format carries a check of its own
// (AC-3's first CRC) counts only when the check holds, and is Short until
// the bytes it covers are at hand.
FrameRead readAudioFrame(AudioFrameKind kind, const std::uint8_t* data, std::uint32_t available, bool checked,
                         AudioFrame& frame);
