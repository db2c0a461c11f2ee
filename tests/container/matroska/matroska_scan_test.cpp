// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_scan.h"

#include <gtest/gtest.h>

#include "support/test_bytes.h"

TEST(MatroskaScan, ZeroRunsCountFromTheirLengthAtAnyPlace) {
  struct Case {
    std::size_t size;
    std::size_t runAt;
    std::size_t runLength;
    bool hole;
  };
  const Case cases[] = {
      {2000, 0, kHoleZeroRun, true},                     // at the start
      {2000, 2000 - kHoleZeroRun, kHoleZeroRun, true},   // at the end
      {2000, 3, kHoleZeroRun, true},                     // off the word grid
      {2000, 5, kHoleZeroRun - 1, false},
      {2000, 2000 - kHoleZeroRun + 1, kHoleZeroRun - 1, false},
      {kHoleZeroRun, 0, kHoleZeroRun, true},              // nothing else
      {kHoleZeroRun + 5, 1, kHoleZeroRun, true},
      {3000, 700, 7, false},
  };
  for (const Case& c : cases) {
    Bytes bytes(c.size, 0x5A);
    for (std::size_t i = 0; i < c.runLength; ++i) bytes[c.runAt + i] = 0;
    EXPECT_EQ(holdsZeroRun(bytes.data(), bytes.size()), c.hole) << c.runAt << "+" << c.runLength;
  }
  // Many short runs next to each other, each broken by one byte, are no hole.
  Bytes broken(4000, 0);
  for (std::size_t i = 300; i < broken.size(); i += 300) broken[i] = 1;
  EXPECT_FALSE(holdsZeroRun(broken.data(), broken.size()));
  broken[600] = 0;  // two of them joined: 599 zeros
  EXPECT_TRUE(holdsZeroRun(broken.data(), broken.size()));
}
