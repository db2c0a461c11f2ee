// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of a framed audio stream (MPEG audio or AC-3) read alike: what
// the frame walks need to step from one frame to the next, tell how long a
// frame plays and whether two frames belong to one stream. Each framed
// format is one FramedAudioSyntax, beside its own frame header's reader.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"

// The longest frame header of the framed formats (AC-3's).
constexpr std::uint32_t kMaxFrameHeaderSize = 8;

struct FramedAudioSyntax;

struct AudioFrame {
  const FramedAudioSyntax* syntax = nullptr;  // the format of the frame
  std::uint8_t version = 0;         // MPEG only: the header's version and layer
  std::uint8_t layer = 0;
  std::uint32_t bytes = 0;          // the whole frame
  std::uint32_t samples = 0;        // per channel
  std::uint32_t sampleRate = 0;     // Hz
  std::uint32_t bitsPerSecond = 0;
  std::uint16_t channels = 0;

  bool sameStreamAs(const AudioFrame& other) const {
    return syntax == other.syntax && version == other.version && layer == other.layer &&
           sampleRate == other.sampleRate && channels == other.channels;
  }
};

enum class FrameRead {
  Frame,     // a frame begins here
  NotFrame,  // none does
  Short,     // the bytes there are could begin one; more are needed to tell
};

struct FramedAudioSyntax {
  std::uint32_t headerSize;  // the bytes a frame's header is decoded from
  // Reads the frame that may begin at `data`, of which `available` bytes
  // are at hand. With `checked`, a frame whose format carries a check of its
  // own (AC-3's first CRC) counts only when the check holds, and is Short
  // until the bytes it covers are at hand.
  FrameRead (*read)(const std::uint8_t* data, std::uint32_t available, bool checked, AudioFrame& frame);
  // The stream as a preview describes it when its frames alone have found
  // it; null for MPEG audio, which the vote's agreed headers describe.
  AudioFormat (*describe)(const AudioFrame& stream);
};

// The framed formats (audio/mpeg_audio_frame.cpp, audio/ac3_frame.cpp).
extern const FramedAudioSyntax kMpegAudioFrames;
extern const FramedAudioSyntax kAc3Frames;
