// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/picture_timing_evidence.h"

void PictureTimingEvidence::layer(const PictureClock& clock) {
  if (!haveLayer_) {
    clock_ = clock;
    haveLayer_ = true;
    return;
  }
  if (clock.resolution != clock_.resolution || clock.fixed != clock_.fixed ||
      (clock.fixed && clock.fixedTicks != clock_.fixedTicks) || clock.picture != clock_.picture) {
    conflict_ = true;
  }
}

void PictureTimingEvidence::picture(const PictureTime* time) {
  if (time == nullptr || !haveLayer_) {
    havePrevious_ = false;
    return;
  }
  // A new time base breaks the chain of differences; the picture still
  // starts the next pair.
  if (havePrevious_ && !time->newTimeBase) {
    const std::uint64_t now = std::uint64_t{time->seconds} * clock_.resolution + time->ticks;
    if (now > previous_.ticks) {
      ++durations_[now - previous_.ticks];
    } else {
      ++durations_[0];  // a picture shown no later than the one before: out of order
    }
    ++pairs_;
  }
  previous_ = *time;
  havePrevious_ = true;
}

bool PictureTimingEvidence::enough() const { return haveLayer_ && pairs_ >= kTimingPairs; }

double PictureTimingEvidence::framesPerSecond(std::uint32_t width, std::uint32_t height) const {
  if (!haveLayer_ || conflict_ || clock_.resolution == 0) return 0.0;
  if (clock_.picture.width != width || clock_.picture.height != height) return 0.0;
  // The most frequent duration between consecutive pictures, when it holds
  // for nearly all of them.
  std::uint64_t common = 0;
  std::uint32_t commonPairs = 0;
  for (const auto& [ticks, count] : durations_) {
    if (count > commonPairs) {
      common = ticks;
      commonPairs = count;
    }
  }
  const bool pairsAgree = pairs_ >= kTimingPairs && common > 0 && commonPairs >= kTimingAgreement * pairs_;
  const double resolution = clock_.resolution;
  if (clock_.fixed) {
    if (clock_.fixedTicks == 0) return 0.0;
    // The pictures, when there are enough of them, must not say otherwise.
    if (pairsAgree && common != clock_.fixedTicks) return 0.0;
    return resolution / clock_.fixedTicks;
  }
  return pairsAgree ? resolution / static_cast<double>(common) : 0.0;
}
