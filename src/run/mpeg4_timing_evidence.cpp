// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/mpeg4_timing_evidence.h"

void Mpeg4TimingEvidence::layer(const Mpeg4VolHeader& vol) {
  if (!haveLayer_) {
    vol_ = vol;
    haveLayer_ = true;
    return;
  }
  if (vol.timeIncrementResolution != vol_.timeIncrementResolution || vol.fixedVopRate != vol_.fixedVopRate ||
      (vol.fixedVopRate && vol.fixedVopTimeIncrement != vol_.fixedVopTimeIncrement) || vol.width != vol_.width ||
      vol.height != vol_.height) {
    conflict_ = true;
  }
}

void Mpeg4TimingEvidence::picture(const Mpeg4VopTime* vop) {
  if (vop == nullptr || !haveLayer_) {
    havePrevious_ = false;
    return;
  }
  // A new time base breaks the chain of differences; the picture still
  // starts the next pair.
  if (havePrevious_ && !vop->afterGroup) {
    const std::uint64_t now = std::uint64_t{vop->moduloSeconds} * vol_.timeIncrementResolution + vop->increment;
    if (now > previous_.increment) {
      ++durations_[now - previous_.increment];
    } else {
      ++durations_[0];  // a picture shown no later than the one before: out of order
    }
    ++pairs_;
  }
  previous_ = *vop;
  havePrevious_ = true;
}

bool Mpeg4TimingEvidence::enough() const { return haveLayer_ && pairs_ >= kTimingPairs; }

double Mpeg4TimingEvidence::framesPerSecond(std::uint32_t width, std::uint32_t height) const {
  if (!haveLayer_ || conflict_ || vol_.timeIncrementResolution == 0) return 0.0;
  if (vol_.width != width || vol_.height != height) return 0.0;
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
  const double resolution = vol_.timeIncrementResolution;
  if (vol_.fixedVopRate) {
    if (vol_.fixedVopTimeIncrement == 0) return 0.0;
    // The pictures, when there are enough of them, must not say otherwise.
    if (pairsAgree && common != vol_.fixedVopTimeIncrement) return 0.0;
    return resolution / vol_.fixedVopTimeIncrement;
  }
  return pairsAgree ? resolution / static_cast<double>(common) : 0.0;
}
