// SPDX-License-Identifier: GPL-2.0-or-later
// The pace of the copy loop's progress line. A line per chunk costs more
// than the copy itself on files of many tiny chunks (gigabytes of console
// text), so past the first chunks the line is shown at a bounded rate, and
// the latest state is always shown before the closing lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Every update is shown up to this many, as a line per chunk.
constexpr std::uint64_t kEveryProgressLine = 1000;
// After them, at most one line in this time.
constexpr std::chrono::milliseconds kProgressInterval{100};

class ProgressPace {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressPace(Clock clock = &std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Counts one update; true when its line is to be shown now.
  bool due();
  // True when the latest update's line was held back: it is to be shown
  // before the closing lines.
  bool behind() const { return behind_; }

 private:
  Clock clock_;
  std::uint64_t updates_ = 0;
  std::chrono::steady_clock::time_point lastShown_{};
  bool behind_ = false;
};
