// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/progress_pace.h"

// Reads the clock only from update 1000 on, whose time is the base that update 1001 is measured
// against.
bool ProgressPace::due() {
  ++updates_;
  if (updates_ > kEveryProgressLine) {
    const auto now = clock_();
    behind_ = now - lastShown_ < kProgressInterval;
    if (behind_) return false;
    lastShown_ = now;
  } else if (updates_ == kEveryProgressLine) {
    lastShown_ = clock_();
  }
  return true;
}
