// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/zero_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RunCase {
  const char* name;
  std::size_t length, runAt, runLength;
  bool longRun;
};

// Runs at the bound and one past it, at the buffer's start and end and
// across the probed places; the rest of the buffer is nonzero.
TEST(ZeroRun, RunsLongerThanTheBoundAreFoundWherever) {
  const RunCase cases[] = {
      {"at the bound", 4000, 1000, kLongestZeroRun, false},
      {"one past", 4000, 1000, kLongestZeroRun + 1, true},
      {"at the start", 4000, 0, kLongestZeroRun + 1, true},
      {"at the end", 4000, 4000 - (kLongestZeroRun + 1), kLongestZeroRun + 1, true},
      {"bound at the end", 4000, 4000 - kLongestZeroRun, kLongestZeroRun, false},
      {"whole buffer", kLongestZeroRun + 1, 0, kLongestZeroRun + 1, true},
      {"short buffer", 100, 0, 100, false},
      {"long hole", 200000, 70000, 65536, true},
  };
  for (const RunCase& c : cases) {
    std::vector<std::uint8_t> bytes(c.length, 0x5A);
    for (std::size_t i = c.runAt; i < c.runAt + c.runLength; ++i) bytes[i] = 0;
    EXPECT_EQ(holdsLongZeroRun(bytes.data(), static_cast<std::uint32_t>(bytes.size())), c.longRun) << c.name;
  }
}

TEST(ZeroRun, ShortRunsSideBySideAreNoLongRun) {
  // Runs of the bound split by single nonzero bytes off the probed places,
  // so that every probe lands in a run and measures it.
  std::vector<std::uint8_t> bytes(20000, 0);
  for (std::size_t i = 100; i < bytes.size(); i += kLongestZeroRun + 1) bytes[i] = 1;
  EXPECT_FALSE(holdsLongZeroRun(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  EXPECT_FALSE(holdsLongZeroRun(nullptr, 1000));
}

}  // namespace
