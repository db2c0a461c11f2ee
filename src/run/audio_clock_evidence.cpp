// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/audio_clock_evidence.h"

#include <cmath>

// Pairs each video frame's number with the audio time counted so far, then turns those points into
// a frame rate.
void AudioClockEvidence::videoFrame() {
  points_.push_back({frames_, clock_.seconds(), stretch_});
  ++frames_;
}

void AudioClockEvidence::damaged() {
  clock_.lose();
  ++stretch_;
}

double AudioClockEvidence::framesPerSecond() const {
  if (clock_.seconds() < kClockMinSeconds || frames_ < kClockMinFrames) return 0.0;
  const std::size_t half = points_.size() / 2;
  const double whole = secondsPerFrame(points_, 0, points_.size());
  const double first = secondsPerFrame(points_, 0, half);
  const double second = secondsPerFrame(points_, half, points_.size());
  if (whole <= 0.0 || first <= 0.0 || second <= 0.0) return 0.0;
  // Halves of 0.040 and 0.041 seconds per frame differ by about 2.4 percent, so no rate is given.
  if (std::fabs(first / second - 1.0) > kHalvesAgreement) return 0.0;
  return 1.0 / whole;
}
