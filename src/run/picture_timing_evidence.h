// SPDX-License-Identifier: GPL-2.0-or-later
// The frame rate a video stream's picture headers state: a header ahead of
// the pictures gives the clock's resolution and maybe a fixed picture
// duration, and each picture header the time it shows (the row's stream
// syntax reads both). Gathered picture by picture while reading ahead, and
// trusted only when it is complete and agrees.
#pragma once

#include <cstdint>
#include <map>

#include "common/stream_syntax.h"

// Pairs of consecutive pictures needed before their timing is believed, and
// the share of them that must give the same duration.
constexpr std::uint32_t kTimingPairs = 16;
constexpr double kTimingAgreement = 0.9;

class PictureTimingEvidence {
 public:
  PictureTimingEvidence() = default;

  // A clock that read completely, from a sound chunk. The first sets the
  // clock; a later one whose timing or size differs makes the evidence
  // unusable.
  void layer(const PictureClock& clock);
  // A sound video chunk; `time` is null when no picture header could be
  // read from it, which ends the run of consecutive pictures.
  void picture(const PictureTime* time);
  // A damaged chunk: the next picture is not consecutive with the last.
  void damaged() { havePrevious_ = false; }

  bool enough() const;
  // The resolution of the clock kept, or 0 before there is one.
  std::uint32_t resolution() const { return haveLayer_ ? clock_.resolution : 0; }
  // Frames per second, or 0 when the evidence does not hold for a run at
  // this picture size.
  double framesPerSecond(std::uint32_t width, std::uint32_t height) const;

 private:
  bool haveLayer_ = false;
  bool conflict_ = false;
  PictureClock clock_;
  bool havePrevious_ = false;
  PictureTime previous_;
  std::uint32_t pairs_ = 0;
  std::map<std::uint64_t, std::uint32_t> durations_;  // ticks between pictures -> pairs
};
