// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Breaks calls on purpose, by real faults, raised signals and early aborts, and checks that only
// the guarded call ends. The small functions at the top are the calls to break: they take their
// data through a void pointer, as runGuarded and runAbortable pass it. Around them the tests
// compare process state before and after: signal handlers, the alternate signal stack and the
// signal mask. The abort tests count steps before and after the abort, and the last test does it
// all on four threads at once.
void storeToForbiddenPage(void*) {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  *static_cast<volatile int*>(page) = 1;
}

// raise() delivers to the calling thread, so the signal arrives inside the guarded call just as a
// real fault would. The context must point to an int holding the signal number.
void raiseSignal(void* signal) {
  ::raise(*static_cast<int*>(signal));
}

// Being volatile, this is read anew at each level, so the compiler cannot assume that the
// recursion has no end. Depth counts up from 0 and does not meet -1: at a little over 1 KB a
// frame, an 8 MB stack is gone after fewer than 8192 levels.
volatile int neverReached = -1;
int deeper(int depth) {
  if (depth == neverReached) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  // The addition comes after the call returns, so the frame must stay alive and the recursion
  // cannot become a loop.
  return deeper(depth + 1) + frame[0];
}
void overrunStack(void*) {
  deeper(0);
}

void addOne(void* counter) {
  ++*static_cast<int*>(counter);
}

void sentinelHandler(int) {}

constexpr int kGuarded[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A handler of the process's own for every guarded signal, for the length of
// a test: the guards must leave it in place.
class SentinelHandlers {
 public:
  SentinelHandlers() {
    struct sigaction sentinel {};
    sentinel.sa_handler = &sentinelHandler;
    sigemptyset(&sentinel.sa_mask);
    // The old action is saved at the same index that the restore uses later. EXPECT is used
    // because gtest's ASSERT macros return from the function, which a constructor does not allow.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(::sigaction(kGuarded[i], &sentinel, &original_[i]), 0);
  }
  // Checks that the sentinel is in place and puts back what was there.
  void expectInPlaceAndRestore() {
    for (int i = 0; i < 4; ++i) {
      struct sigaction now {};
      // One call both reinstates the saved action and reads the one in place, so the original is
      // back even when the comparison below fails.
      ASSERT_EQ(::sigaction(kGuarded[i], &original_[i], &now), 0);
      EXPECT_EQ(now.sa_handler, &sentinelHandler) << "signal " << kGuarded[i];
    }
  }

 private:
  struct sigaction original_[4];
};

struct FaultCase {
  std::string name;
  void (*call)(void*);
  int signal;
  // gtest finds this by argument lookup and prints the case's name instead of its raw bytes.
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class FaultGuardTest : public ::testing::TestWithParam<FaultCase> {};

void expectContainedAndUndone(bool spanned) {
  SentinelHandlers handlers;
  stack_t stackBefore{};
  ASSERT_EQ(::sigaltstack(nullptr, &stackBefore), 0);
  {
    std::optional<FaultGuardSpan> span;
    if (spanned) span.emplace();
    int signal = FaultGuardTest::GetParam().signal;
    for (int fault = 0; fault < (spanned ? 2 : 1); ++fault) {
      EXPECT_FALSE(runGuarded(FaultGuardTest::GetParam().call, &signal)) << "fault " << fault;
    }
    // The next guarded call runs normally.
    int counter = 0;
    EXPECT_TRUE(runGuarded(&addOne, &counter));
    EXPECT_EQ(counter, 1);
  }
  handlers.expectInPlaceAndRestore();
  stack_t stackAfter{};
  ASSERT_EQ(::sigaltstack(nullptr, &stackAfter), 0);
  EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
  EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
  // The fault's signal is not left blocked.
  sigset_t blocked;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
  for (int guarded : kGuarded) EXPECT_FALSE(sigismember(&blocked, guarded));
}

// Alone, or several in a row inside a span that keeps the guard in place
// between them.
TEST_P(FaultGuardTest, FaultEndsOnlyTheGuardedCallAndHandlersComeBack) {
  for (const bool spanned : {false, true}) {
    SCOPED_TRACE(spanned ? "inside a span" : "alone");
    expectContainedAndUndone(spanned);
  }
}

INSTANTIATE_TEST_SUITE_P(FaultGuard, FaultGuardTest,
                         ::testing::Values(FaultCase{"AccessViolation", &storeToForbiddenPage, 0},
                                           FaultCase{"StackOverflow", &overrunStack, 0},
                                           FaultCase{"BusError", &raiseSignal, SIGBUS},
                                           FaultCase{"ArithmeticFault", &raiseSignal, SIGFPE},
                                           FaultCase{"IllegalInstruction", &raiseSignal, SIGILL}),
                         [](const auto& info) { return info.param.name; });

// ---- abort points ----

struct Steps {
  int before = 0;
  int after = 0;
};

// The counter after the abort stays 0 only if abortArmedCall does not come back. Outside an armed
// call it returns false, and then both counters would rise.
void abortHalfWay(void* context) {
  auto* steps = static_cast<Steps*>(context);
  ++steps->before;
  abortArmedCall();
  ++steps->after;
}

void nestedAbortable(void* context) {
  auto* inner = static_cast<AbortableEnd*>(context);
  int counter = 0;
  *inner = runAbortable(&addOne, &counter);
}

// The fault ends the outer runGuarded call, so control does not come back through runAbortable's
// normal return.
void abortInsideAFault(void*) {
  Steps steps;
  runAbortable(&storeToForbiddenPage, &steps);
}

TEST(AbortPoint, EndsTheArmedCallAtTheAbort) {
  Steps steps;
  EXPECT_EQ(runAbortable(&abortHalfWay, &steps), AbortableEnd::Aborted);
  EXPECT_EQ(steps.before, 1);
  EXPECT_EQ(steps.after, 0);

  int counter = 0;
  EXPECT_EQ(runAbortable(&addOne, &counter), AbortableEnd::Returned);
  EXPECT_EQ(counter, 1);
  // Outside an armed call there is nothing to end.
  EXPECT_FALSE(abortArmedCall());

  // Inside an armed call a second one cannot be armed; it runs to its end.
  AbortableEnd inner = AbortableEnd::Aborted;
  EXPECT_EQ(runAbortable(&nestedAbortable, &inner), AbortableEnd::Returned);
  // The variable started as Aborted, so Unarmed can only have come from the nested call.
  EXPECT_EQ(inner, AbortableEnd::Unarmed);
}

TEST(AbortPoint, AFaultInsideAnArmedCallLeavesNoPointBehind) {
  EXPECT_FALSE(runGuarded(&abortInsideAFault, nullptr));
  EXPECT_FALSE(abortArmedCall()) << "the point died with the faulting call";
  Steps steps;
  // A point left over from the faulting call would make this one Unarmed instead of Aborted.
  EXPECT_EQ(runAbortable(&abortHalfWay, &steps), AbortableEnd::Aborted);
}

// Decoders run on several threads at once, each guarding its own calls.
TEST(FaultGuard, GuardsOnSeveralThreadsAtOnce) {
  // Signal handlers belong to the whole process, while the mask and the alternate stack belong to
  // each thread. Overlapping guards therefore share the handlers checked at the end.
  SentinelHandlers handlers;

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int round = 0; round < 50; ++round) {
        int counter = 0;
        if (runGuarded(&storeToForbiddenPage, nullptr)) ++wrong;
        if (!runGuarded(&addOne, &counter) || counter != 1) ++wrong;
        Steps steps;
        if (runAbortable(&abortHalfWay, &steps) != AbortableEnd::Aborted || steps.after != 0) ++wrong;
      }
    });
  }
  // The threads must be finished before the handlers are compared and swapped back, or a guard
  // could still be active.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  handlers.expectInPlaceAndRestore();
}

}  // namespace
