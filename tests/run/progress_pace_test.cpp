// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/progress_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// Updates at the given times (ms after the start), and which of them show
// their line.
std::vector<bool> shown(const std::vector<int>& times, bool& behindAtEnd) {
  std::chrono::steady_clock::time_point now{};
  ProgressPace pace([&now] { return now; });
  std::vector<bool> lines;
  for (int t : times) {
    now = std::chrono::steady_clock::time_point{} + milliseconds(t);
    lines.push_back(pace.due());
  }
  behindAtEnd = pace.behind();
  return lines;
}

}  // namespace

TEST(ProgressPace, EveryLineAtFirstThenAtMostOnePerInterval) {
  // The first 1,000 updates all at once: every one is shown.
  std::vector<int> times(kEveryProgressLine, 0);
  struct Case {
    std::vector<int> after;  // times of the updates after the first 1,000
    std::vector<bool> lines;
    bool behind;
  };
  const std::vector<Case> cases = {
      {{}, {}, false},
      {{0, 50, 99}, {false, false, false}, true},
      {{0, 100, 150, 199, 200}, {false, true, false, false, true}, false},
      {{250, 260, 400}, {true, false, true}, false},
  };
  for (const auto& c : cases) {
    std::vector<int> all = times;
    all.insert(all.end(), c.after.begin(), c.after.end());
    bool behind = false;
    const std::vector<bool> lines = shown(all, behind);
    for (std::size_t i = 0; i < kEveryProgressLine; ++i) ASSERT_TRUE(lines[i]) << i;
    EXPECT_EQ(std::vector<bool>(lines.begin() + kEveryProgressLine, lines.end()), c.lines);
    EXPECT_EQ(behind, c.behind);
  }
}
