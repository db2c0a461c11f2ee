#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <ostream>
#include <string>

namespace {

void storeToForbiddenPage(void*) {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  *static_cast<volatile int*>(page) = 1;
}

void raiseSignal(void* signal) {
  ::raise(*static_cast<int*>(signal));
}

volatile int neverReached = -1;
int deeper(int depth) {
  if (depth == neverReached) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return deeper(depth + 1) + frame[0];
}
void overrunStack(void*) {
  deeper(0);
}

void addOne(void* counter) {
  ++*static_cast<int*>(counter);
}

void sentinelHandler(int) {}

struct FaultCase {
  std::string name;
  void (*call)(void*);
  int signal;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class FaultGuardTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultGuardTest, FaultEndsOnlyTheGuardedCallAndHandlersComeBack) {
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  struct sigaction sentinel {};
  sentinel.sa_handler = &sentinelHandler;
  sigemptyset(&sentinel.sa_mask);
  struct sigaction original[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::sigaction(signals[i], &sentinel, &original[i]), 0);
  stack_t stackBefore{};
  ASSERT_EQ(::sigaltstack(nullptr, &stackBefore), 0);

  int signal = GetParam().signal;
  EXPECT_FALSE(runGuarded(GetParam().call, &signal));
  // The next guarded call runs normally.
  int counter = 0;
  EXPECT_TRUE(runGuarded(&addOne, &counter));
  EXPECT_EQ(counter, 1);

  for (int i = 0; i < 4; ++i) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signals[i], &original[i], &now), 0);
    EXPECT_EQ(now.sa_handler, &sentinelHandler) << "signal " << signals[i];
  }
  stack_t stackAfter{};
  ASSERT_EQ(::sigaltstack(nullptr, &stackAfter), 0);
  EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
  EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
  // The fault's signal is not left blocked.
  sigset_t blocked;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
  for (int guarded : signals) EXPECT_FALSE(sigismember(&blocked, guarded));
}

INSTANTIATE_TEST_SUITE_P(FaultGuard, FaultGuardTest,
                         ::testing::Values(FaultCase{"AccessViolation", &storeToForbiddenPage, 0},
                                           FaultCase{"StackOverflow", &overrunStack, 0},
                                           FaultCase{"BusError", &raiseSignal, SIGBUS},
                                           FaultCase{"ArithmeticFault", &raiseSignal, SIGFPE},
                                           FaultCase{"IllegalInstruction", &raiseSignal, SIGILL}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
