// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/picture_timing_evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

PictureClock layer(std::uint32_t resolution, std::uint32_t fixedIncrement = 0) {
  PictureClock clock;
  clock.resolution = resolution;
  clock.fixed = fixedIncrement != 0;
  clock.fixedTicks = fixedIncrement;
  clock.picture = {320, 240};
  return clock;
}

// Picture headers for pictures shown at these ticks, in stream order: the
// seconds each one moves the time base on, and its ticks into that second.
std::vector<PictureTime> pictures(std::uint32_t resolution, const std::vector<std::uint64_t>& ticks) {
  std::vector<PictureTime> vops;
  std::uint64_t baseSecond = 0;
  for (const std::uint64_t t : ticks) {
    PictureTime vop;
    vop.seconds = static_cast<std::uint32_t>(t / resolution - baseSecond);
    vop.ticks = static_cast<std::uint32_t>(t % resolution);
    baseSecond = t / resolution;
    vops.push_back(vop);
  }
  return vops;
}

std::vector<std::uint64_t> evenTicks(std::uint32_t count, std::uint64_t step) {
  std::vector<std::uint64_t> ticks;
  for (std::uint32_t i = 0; i < count; ++i) ticks.push_back(i * step);
  return ticks;
}

// The same pictures with a group-of-VOP header before each one that opens
// a second: its time code is that second, so the picture after it counts
// no seconds on and its increment restarts below the one before.
std::vector<PictureTime> groupedEachSecond(std::uint32_t resolution, const std::vector<std::uint64_t>& ticks) {
  std::vector<PictureTime> vops = pictures(resolution, ticks);
  for (std::size_t i = 1; i < vops.size(); ++i) {
    if (ticks[i] / resolution == ticks[i - 1] / resolution) continue;
    vops[i].newTimeBase = true;
    vops[i].seconds = 0;
  }
  return vops;
}

double rateOf(const PictureClock& vol, const std::vector<PictureTime>& vops) {
  PictureTimingEvidence evidence;
  evidence.layer(vol);
  for (const auto& vop : vops) evidence.picture(&vop);
  return evidence.framesPerSecond(320, 240);
}

}  // namespace

TEST(PictureTimingEvidence, RateFromTheLayerAndThePictures) {
  // Pictures shown out of stream order (B-pictures): I0 P3 B1 B2 P6 B4 B5 ...
  std::vector<std::uint64_t> reordered;
  for (std::uint64_t g = 0; g < 12; ++g) {
    reordered.insert(reordered.end(), {3 * g + 3, 3 * g + 1, 3 * g + 2});
  }
  reordered.insert(reordered.begin(), 0);
  struct Case {
    std::string what;
    PictureClock vol;
    std::vector<PictureTime> vops;
    double rate;  // 0: not trusted
  };
  const Case cases[] = {
      {"25 ticks a second, one per picture", layer(25), pictures(25, evenTicks(60, 1)), 25.0},
      {"24000 ticks, 1001 per picture", layer(24000), pictures(24000, evenTicks(60, 1001)), 24000.0 / 1001},
      {"10 fps on a 30000 clock", layer(30000), pictures(30000, evenTicks(40, 3000)), 10.0},
      {"fixed rate from the layer alone", layer(30000, 1001), {}, 30000.0 / 1001},
      {"fixed rate that the pictures contradict", layer(25, 1), pictures(25, evenTicks(40, 2)), 0.0},
      {"pictures out of order disagree", layer(25), pictures(25, reordered), 0.0},
      {"too few pairs", layer(25), pictures(25, evenTicks(kTimingPairs, 1)), 0.0},
      {"a group each second of five pictures", layer(5), groupedEachSecond(5, evenTicks(60, 1)), 5.0},
      {"a zero resolution", layer(0), pictures(1, evenTicks(60, 1)), 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(rateOf(c.vol, c.vops), c.rate) << c.what;
}

TEST(PictureTimingEvidence, GroupsDamageAndSizeBreakOrVoidTheEvidence) {
  const auto vops = pictures(25, evenTicks(60, 1));
  {
    // A new time base every 12 pictures and a gap after picture 30: those
    // pairs are not measured, the rest still agree.
    PictureTimingEvidence evidence;
    evidence.layer(layer(25));
    for (std::size_t i = 0; i < vops.size(); ++i) {
      PictureTime vop = vops[i];
      if (i % 12 == 0) {
        vop.newTimeBase = true;
        vop.seconds = 0;
      }
      if (i == 30) evidence.damaged();
      if (i >= 30 && i < 35) continue;  // lost in the gap
      evidence.picture(&vop);
    }
    EXPECT_TRUE(evidence.enough());
    EXPECT_DOUBLE_EQ(evidence.framesPerSecond(320, 240), 25.0);
    // Another picture size than the run's: not this stream.
    EXPECT_EQ(evidence.framesPerSecond(352, 288), 0.0);
    // A later layer with other timing: the stream cannot be trusted.
    evidence.layer(layer(30));
    EXPECT_EQ(evidence.framesPerSecond(320, 240), 0.0);
  }
  {
    // Pictures before any layer header, and unreadable ones, count nothing.
    PictureTimingEvidence evidence;
    for (const auto& vop : vops) evidence.picture(&vop);
    evidence.layer(layer(25));
    for (std::size_t i = 0; i < 40; ++i) evidence.picture(i % 2 == 0 ? &vops[i] : nullptr);
    EXPECT_FALSE(evidence.enough());
    EXPECT_EQ(evidence.framesPerSecond(320, 240), 0.0);
  }
}
