// SPDX-License-Identifier: GPL-2.0-or-later
// The trial pool's workers decode what the search plans, plan after plan.
#include "detect/trial_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using SizeKey = std::pair<std::uint32_t, std::uint32_t>;
using Payload = std::vector<std::uint8_t>;

TrialPayload keyframe(std::uint8_t byte) { return std::make_shared<const Payload>(Payload{byte}); }

// Who decoded which size, and how often.
struct Decodes {
  std::mutex lock;
  std::condition_variable changed;
  std::map<SizeKey, std::vector<std::size_t>> byDecoder;

  void record(std::size_t decoder, std::uint32_t width, std::uint32_t height) {
    {
      std::lock_guard<std::mutex> hold(lock);
      byDecoder[{width, height}].push_back(decoder);
    }
    changed.notify_all();
  }

  // Waits until every size has been decoded, for a few seconds at most.
  bool waitFor(const std::vector<PictureSize>& sizes) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] {
      for (const auto& size : sizes) {
        if (byDecoder.count({size.width, size.height}) == 0) return false;
      }
      return true;
    });
  }
};

}  // namespace

// A search plans anew whenever an answer differs from the one assumed; the
// new plan repeats sizes already decoded and adds others. The workers take
// up the new plan without the search asking for any of it.
TEST(TrialPool, WorkersDecodeEveryPlanAheadOfTheSearch) {
  constexpr std::size_t kWorkers = 2;
  Decodes decodes;
  TrialPool pool(kWorkers, true, [&decodes](std::size_t decoder, const Payload&, std::uint32_t width,
                                            std::uint32_t height) {
    decodes.record(decoder, width, height);
    TrialOutcome outcome;
    outcome.result = static_cast<std::int32_t>(width * 1000 + height);
    return outcome;
  });
  pool.begin(keyframe(1));
  const std::vector<std::vector<PictureSize>> plans = {
      {{320, 160}, {336, 160}, {352, 160}},
      {{320, 160}, {336, 160}, {320, 176}, {320, 192}},
  };
  for (std::size_t p = 0; p < plans.size(); ++p) {
    pool.plan(plans[p]);
    ASSERT_TRUE(decodes.waitFor(plans[p])) << "plan " << p << " was not decoded ahead";
  }
  // The search then has them without decoding again.
  for (const auto& size : plans[1]) {
    EXPECT_EQ(pool.outcome(size.width, size.height).result, static_cast<std::int32_t>(size.width * 1000 + size.height));
  }
  std::lock_guard<std::mutex> hold(decodes.lock);
  EXPECT_EQ(decodes.byDecoder.size(), 5u);
  for (const auto& [size, by] : decodes.byDecoder) {
    ASSERT_EQ(by.size(), 1u) << size.first << " x " << size.second << " decoded once";
    EXPECT_GE(by[0], 1u) << size.first << " x " << size.second << " by a worker";
    EXPECT_LE(by[0], kWorkers);
  }
}

// What a worker's decode throws reaches the one who asks for that outcome;
// the other outcomes are still given.
TEST(TrialPool, AWorkersFailureIsThrownToTheAsker) {
  std::atomic<bool> workerFailed{false};
  TrialPool pool(2, true, [&workerFailed](std::size_t decoder, const Payload&, std::uint32_t width, std::uint32_t) {
    if (decoder > 0 && width == 32) {
      workerFailed = true;
      throw std::bad_alloc();
    }
    TrialOutcome outcome;
    outcome.result = static_cast<std::int32_t>(width);
    return outcome;
  });
  pool.begin(keyframe(1));
  pool.plan({{32, 16}});
  // Asked for only once a worker has taken it (the asker takes an unclaimed
  // size itself).
  while (!workerFailed) std::this_thread::yield();
  EXPECT_THROW(pool.outcome(32, 16), std::bad_alloc);
  EXPECT_EQ(pool.outcome(48, 16).result, 48);
}

// What the workers have left of a plan: its sizes from the first unclaimed
// one on. The probe plans anew by it, so a count that stayed high would
// starve the workers.
TEST(TrialPool, PlannedLeftCountsWhatNobodyHasClaimed) {
  std::mutex lock;
  std::condition_variable changed;
  bool claimed = false;
  bool released = false;
  TrialPool pool(1, true, [&](std::size_t decoder, const Payload&, std::uint32_t width, std::uint32_t) {
    std::unique_lock<std::mutex> hold(lock);
    if (decoder > 0) {
      claimed = true;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    }
    TrialOutcome outcome;
    outcome.result = static_cast<std::int32_t>(width);
    return outcome;
  });
  pool.begin(keyframe(1));
  EXPECT_EQ(pool.plannedLeft(), 0u);
  pool.plan({{32, 16}, {48, 16}, {64, 16}, {80, 16}});
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(5), [&] { return claimed; }));
  }
  // The worker holds 32 x 16. The asker decodes 48 x 16 itself, the next
  // planned: it no longer counts. 80 x 16, taken out of order, still does.
  EXPECT_EQ(pool.plannedLeft(), 3u);
  EXPECT_EQ(pool.outcome(48, 16).result, 48);
  EXPECT_EQ(pool.plannedLeft(), 2u);
  EXPECT_EQ(pool.outcome(80, 16).result, 80);
  EXPECT_EQ(pool.plannedLeft(), 2u);
  {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
  }
  changed.notify_all();
  EXPECT_EQ(pool.outcome(32, 16).result, 32);
  EXPECT_EQ(pool.outcome(64, 16).result, 64);
  EXPECT_EQ(pool.plannedLeft(), 0u);
}

// The keyframes foreseen: the workers decode their planned sizes once the
// search's plan leaves them nothing, and each one's search, once begun, has
// them without decoding again; one begun keeps those foreseen after it.
// Another keyframe begun instead starts afresh.
TEST(TrialPool, ForeseenKeyframesOutcomesStandOnceTheyAreBegun) {
  std::mutex lock;
  std::map<std::pair<std::uint8_t, SizeKey>, int> decoded;  // by keyframe byte and size
  std::condition_variable changed;
  TrialPool pool(2, true, [&](std::size_t, const Payload& payload, std::uint32_t width, std::uint32_t height) {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++decoded[{payload[0], {width, height}}];
    }
    changed.notify_all();
    TrialOutcome outcome;
    outcome.result = payload[0] * 1000 + static_cast<std::int32_t>(width);
    return outcome;
  });
  const std::vector<PictureSize> sizes = {{32, 16}, {48, 16}, {64, 16}};
  const auto waitForAll = [&](std::uint8_t byte) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] {
      for (const auto& size : sizes) {
        if (decoded.count({byte, {size.width, size.height}}) == 0) return false;
      }
      return true;
    });
  };
  pool.begin(keyframe(1));
  const TrialPayload second = keyframe(2);
  const TrialPayload third = keyframe(3);
  pool.foresee({{second, sizes}, {third, sizes}});
  ASSERT_TRUE(waitForAll(2)) << "the keyframe foreseen first was not decoded ahead";
  ASSERT_TRUE(waitForAll(3)) << "the keyframe foreseen second was not decoded ahead";
  EXPECT_EQ(pool.outcome(32, 16).result, 1032) << "the keyframe begun is still the first";

  pool.end();
  pool.begin(second);
  for (const auto& size : sizes) EXPECT_EQ(pool.outcome(size.width, size.height).result, 2000 + int(size.width));
  // Foreseen again as the sweep foresees it, and still with its outcomes.
  pool.foresee({{third, sizes}});
  pool.end();
  pool.begin(third);
  for (const auto& size : sizes) EXPECT_EQ(pool.outcome(size.width, size.height).result, 3000 + int(size.width));
  // A keyframe with the same bytes but not the one foreseen is decoded anew.
  pool.foresee({{keyframe(4), sizes}});
  ASSERT_TRUE(waitForAll(4));
  pool.begin(keyframe(4));
  EXPECT_EQ(pool.outcome(48, 16).result, 4048);
  std::lock_guard<std::mutex> hold(lock);
  for (const std::uint8_t byte : {2, 3}) {
    for (const auto& size : sizes) {
      EXPECT_EQ((decoded[{byte, {size.width, size.height}}]), 1) << size.width << " of foreseen keyframe " << int(byte);
    }
  }
  EXPECT_EQ((decoded[{4, {48, 16}}]), 2) << "48 of the keyframe not foreseen as such, again";
}

// Ending a search waits for its decodes under way; a decode still under way
// when another keyframe is begun never gives its outcome to that one.
TEST(TrialPool, AKeyframesDecodesEndWithItsSearchAndStayItsOwn) {
  std::mutex lock;
  std::condition_variable changed;
  int claims = 0;
  bool released = false;
  TrialPool pool(1, true, [&](std::size_t decoder, const Payload& payload, std::uint32_t width, std::uint32_t) {
    std::unique_lock<std::mutex> hold(lock);
    if (decoder > 0 && payload[0] == 1) {
      ++claims;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    }
    TrialOutcome outcome;
    outcome.result = payload[0] * 1000 + static_cast<std::int32_t>(width);
    return outcome;
  });
  const auto heldOnClaim = [&](int count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] { return claims == count; });
  };
  const auto release = [&](bool value) {
    {
      std::lock_guard<std::mutex> hold(lock);
      released = value;
    }
    changed.notify_all();
  };

  pool.begin(keyframe(1));
  pool.plan({{32, 16}});
  ASSERT_TRUE(heldOnClaim(1));
  std::atomic<bool> ended{false};
  std::thread ending([&] {
    pool.end();
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended) << "the search ended before its decode under way";
  release(true);
  ending.join();
  EXPECT_TRUE(ended);

  release(false);
  pool.begin(keyframe(1));
  pool.plan({{48, 16}});
  ASSERT_TRUE(heldOnClaim(2));
  pool.begin(keyframe(2));
  EXPECT_EQ(pool.outcome(48, 16).result, 2048) << "the second keyframe's own decode";
  release(true);
  pool.end();
  // And with no keyframe begun, an outcome is a rejection.
  EXPECT_EQ(pool.outcome(48, 16).result, kNoKeyframeBegun);
}

// A rejection the decoder says stands from some height up answers every
// greater height at its width without a decode, for the search and in the
// workers' plan; lower heights and other widths are still decoded.
TEST(TrialPool, ARejectionStandingFromAHeightAnswersTheHeightsAbove) {
  constexpr std::int32_t kRejected = -100;
  for (const std::size_t workers : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    Decodes decodes;
    TrialPool pool(workers, true, [&decodes](std::size_t decoder, const Payload&, std::uint32_t width,
                                             std::uint32_t height) {
      decodes.record(decoder, width, height);
      TrialOutcome outcome;
      outcome.result = kRejected;
      // Width 320 rejects from its first decoded height up.
      if (width == 320) outcome.rejectedFrom = height;
      outcome.endText = std::to_string(width) + "x" + std::to_string(height);
      return outcome;
    });
    pool.begin(keyframe(1));
    EXPECT_EQ(pool.outcome(320, 192).endText, "320x192");
    // The plan's sizes that the rejection answers are left to nobody.
    const std::vector<PictureSize> plan = {{320, 208}, {336, 208}, {320, 720}, {336, 224}};
    pool.plan(plan);
    ASSERT_TRUE(workers == 0 || decodes.waitFor({{336, 208}, {336, 224}}));
    EXPECT_EQ(pool.plannedLeft(), 0u);
    const std::vector<std::pair<PictureSize, std::string>> asked = {
        {{320, 208}, "320x192"}, {{320, 720}, "320x192"}, {{320, 176}, "320x176"},
        {{336, 208}, "336x208"}, {{336, 224}, "336x224"},
        // A second rejection lower down at the same width stands in its place.
        {{320, 184}, "320x176"}};
    for (const auto& [size, text] : asked) {
      const TrialOutcome outcome = pool.outcome(size.width, size.height);
      EXPECT_EQ(outcome.result, kRejected);
      EXPECT_EQ(outcome.endText, text) << size.width << " x " << size.height;
    }
    pool.end();
    std::lock_guard<std::mutex> hold(decodes.lock);
    EXPECT_EQ(decodes.byDecoder.count({320, 208}), 0u);
    EXPECT_EQ(decodes.byDecoder.count({320, 720}), 0u);
    EXPECT_EQ(decodes.byDecoder.count({320, 184}), 0u);
    EXPECT_EQ(decodes.byDecoder.size(), 4u);
  }
}
