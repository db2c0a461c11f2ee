#include "detect/trial_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

// What a worker's decode throws reaches the one who asks for that outcome;
// the other outcomes are still given.
TEST(TrialPool, AWorkersFailureIsThrownToTheAsker) {
  std::atomic<bool> workerFailed{false};
  TrialPool pool(2, [&workerFailed](std::size_t decoder, std::uint32_t width, std::uint32_t) {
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
