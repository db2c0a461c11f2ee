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
#include <thread>
#include <utility>
#include <vector>

namespace {

using SizeKey = std::pair<std::uint32_t, std::uint32_t>;

// Who decoded which size, and how often.
struct Decodes {
  std::mutex lock;
  std::condition_variable changed;
  std::map<SizeKey, std::vector<std::size_t>> byDecoder;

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
  TrialPool pool(kWorkers, true, [&decodes](std::size_t decoder, std::uint32_t width, std::uint32_t height) {
    {
      std::lock_guard<std::mutex> hold(decodes.lock);
      decodes.byDecoder[{width, height}].push_back(decoder);
    }
    decodes.changed.notify_all();
    TrialOutcome outcome;
    outcome.result = static_cast<std::int32_t>(width * 1000 + height);
    return outcome;
  });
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
  TrialPool pool(2, true, [&workerFailed](std::size_t decoder, std::uint32_t width, std::uint32_t) {
    if (decoder > 0 && width == 32) {
      workerFailed = true;
      throw std::bad_alloc();
    }
    TrialOutcome outcome;
    outcome.result = static_cast<std::int32_t>(width);
    return outcome;
  });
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
  TrialPool pool(1, true, [&](std::size_t decoder, std::uint32_t width, std::uint32_t) {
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
