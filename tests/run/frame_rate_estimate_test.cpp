// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/frame_rate_estimate.h"

#include <gtest/gtest.h>

TEST(FrameRateEstimate, SnapsOnlyWithinHalfAPercentOfACommonRate) {
  struct Case {
    double measured, settled;
  };
  const Case cases[] = {
      {10.04, 10.0},           {12.49, 12.5},           {23.98, 24000.0 / 1001},
      {24.01, 24.0},           {24.9, 25.0},            {29.9711, 30000.0 / 1001},
      {30.1, 30.0},            {59.9, 60000.0 / 1001},  {17.0, 17.0},
      {25.2, 25.2},            {24.5, 24.5},  // between 24 and 25, too far from both
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(snapToCommonRate(c.measured), c.settled) << c.measured;
}

TEST(FrameRateEstimate, PlausibleRange) {
  EXPECT_TRUE(plausibleFrameRate(1.0));
  EXPECT_TRUE(plausibleFrameRate(120.0));
  EXPECT_FALSE(plausibleFrameRate(0.99));
  EXPECT_FALSE(plausibleFrameRate(120.5));
  EXPECT_FALSE(plausibleFrameRate(0.0));
}

TEST(FrameRateEstimate, SlopeGivesEachStretchItsOwnOffset) {
  // 25 frames per second, with jitter of a few milliseconds; after frame 50
  // the audio clock lost two seconds (a damaged stretch).
  std::vector<ClockPoint> points;
  for (std::uint32_t f = 0; f < 100; ++f) {
    const double jitter = (f % 3) * 0.004;
    const std::uint32_t stretch = f < 50 ? 0 : 1;
    points.push_back({f, f / 25.0 + jitter - (stretch == 1 ? 2.0 : 0.0), stretch});
  }
  EXPECT_NEAR(1.0 / secondsPerFrame(points, 0, points.size()), 25.0, 0.01);
  EXPECT_NEAR(1.0 / secondsPerFrame(points, 50, 100), 25.0, 0.02);
  // One point, or points all of one frame, give no slope.
  EXPECT_EQ(secondsPerFrame(points, 10, 11), 0.0);
  EXPECT_EQ(secondsPerFrame({{3, 1.0, 0}, {3, 2.0, 0}}, 0, 2), 0.0);
}
