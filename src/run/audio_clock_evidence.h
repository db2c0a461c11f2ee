// SPDX-License-Identifier: GPL-2.0-or-later
// The frame rate the sound tells: video frames counted against the time the
// audio between them plays, over a stretch read ahead from the start
// keyframe, trusted only when long enough and steady.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_clock.h"
#include "audio/audio_format.h"
#include "run/frame_rate_estimate.h"

// The audio clock is trusted only over at least this much audio and this
// many video frames in undamaged chunks.
constexpr double kClockMinSeconds = 10.0;
constexpr std::uint32_t kClockMinFrames = 100;
// Reading ahead for it stops once this much audio has been counted.
constexpr double kClockTargetSeconds = 30.0;
// The rate measured over the first and the second half of the frames must
// agree this closely.
constexpr double kHalvesAgreement = 0.01;

class AudioClockEvidence {
 public:
  // The audio stream is of this format.
  explicit AudioClockEvidence(const AudioFormat& format) : clock_(format) {}

  // A sound video chunk: one frame on.
  void videoFrame();
  // The payload of a sound audio chunk.
  void audio(const std::uint8_t* data, std::uint32_t length) { clock_.feed(data, length); }
  // A damaged chunk: what follows is a new stretch, and the audio stream is
  // searched for a frame header afresh.
  void damaged();

  bool enough() const { return clock_.seconds() >= kClockTargetSeconds && frames_ >= kClockMinFrames; }
  // Frames per second as measured (not yet snapped), or 0 when the clock is
  // not to be trusted.
  double framesPerSecond() const;

 private:
  AudioClock clock_;
  std::vector<ClockPoint> points_;
  std::uint32_t frames_ = 0;
  std::uint32_t stretch_ = 0;
};
