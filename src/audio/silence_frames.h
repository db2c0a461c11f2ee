// SPDX-License-Identifier: GPL-2.0-or-later
// Silent audio of a stream's own format, to fill the time a hole in the
// file took from the sound so that the sound after it stays in step. MPEG
// audio is filled with frames of the stream's own header (no CRC, no
// padding beyond what keeps a constant bitrate's byte clock) whose side
// information and data are all zero, which decode as silence; AC-3 with
// silent frames of the stream's own layout and bitrate; a format whose
// table row makes its own silent frame (AAC) with that frame; PCM with
// zero samples. Other formats get no fill.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_format.h"

// PCM silence comes in blocks of this many milliseconds.
constexpr std::uint32_t kPcmSilenceMilliseconds = 10;

class SilenceFrames {
 public:
  explicit SilenceFrames(const AudioFormat& format) : format_(format) {}

  // A sound chunk of the stream: a framed stream takes the header of its
  // first frame that matches the format as the model of its silent frames.
  void learn(const std::uint8_t* data, std::uint32_t length);
  // Whether silent frames can be made.
  bool ready() const;
  // The next silent frame, one chunk's payload, into `frame` (whose
  // storage is reused from frame to frame, so a long fill stays flat in
  // memory).
  void next(std::vector<std::uint8_t>& frame);

 private:
  AudioFormat format_;
  bool haveHeader_ = false;
  std::uint8_t header_[4] = {};
  std::uint32_t plainBytes_ = 0;   // a frame without its padding
  std::uint32_t paddedBytes_ = 0;  // and with it
  double exactBytes_ = 0.0;        // the mean frame length of the bitrate
  double made_ = 0.0;              // frames made so far, as the exact length would count them
  std::uint64_t madeBytes_ = 0;
  std::vector<std::uint8_t> modelFrame_;  // the silent AC-3 or row-made frame, made once
};

// The time a chunk of `length` bytes of this stream plays in a preview, by
// its stream header's clock (dwScale, dwRate, dwSampleSize): a stream of
// fixed-size samples by its samples, any other by its blocks (nBlockAlign),
// and without a block size one chunk a unit.
double previewChunkSeconds(const AudioFormat& format, std::uint32_t length);
