// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fault_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstddef>
#include <memory>
#include <mutex>

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kSignalCount = sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]);
constexpr std::size_t kAltStackSize = 64 * 1024;

// The handlers are process-wide: the first guard in installs them, the last
// one out puts the process's own back.
std::mutex handlersLock;
int guardsRunning = 0;
struct sigaction previousActions[kSignalCount];

thread_local sigjmp_buf* activeGuard = nullptr;
thread_local sigjmp_buf* armedPoint = nullptr;
thread_local std::unique_ptr<unsigned char[]> altStack;
thread_local int spansHeld = 0;

void onFault(int signal) {
  if (activeGuard == nullptr) {
    // A fault outside any guard, on a thread of its own while another one
    // is guarded: give it to the handler of before, by re-raising there.
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (kGuardedSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
    }
    return;
  }
  siglongjmp(*activeGuard, 1);
}

void enterHandlers() {
  std::lock_guard<std::mutex> lock(handlersLock);
  if (guardsRunning++ > 0) return;
  struct sigaction action {};
  action.sa_handler = &onFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kGuardedSignals[i], &action, &previousActions[i]);
}

void leaveHandlers() {
  std::lock_guard<std::mutex> lock(handlersLock);
  if (--guardsRunning > 0) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kGuardedSignals[i], &previousActions[i], nullptr);
}

// Sets this thread's alternate signal stack; false when it is already
// running on one, which then serves.
bool setAltStack(stack_t& previous) {
  if (!altStack) altStack.reset(new unsigned char[kAltStackSize]);
  stack_t own{};
  own.ss_sp = altStack.get();
  own.ss_size = kAltStackSize;
  return ::sigaltstack(&own, &previous) == 0;
}

}  // namespace

FaultGuardSpan::FaultGuardSpan() {
  if (spansHeld++ > 0) return;
  outermost_ = true;
  stackSet_ = setAltStack(previousStack_);
  enterHandlers();
}

FaultGuardSpan::~FaultGuardSpan() {
  if (outermost_) {
    leaveHandlers();
    if (stackSet_) ::sigaltstack(&previousStack_, nullptr);
  }
  --spansHeld;
}

bool runGuarded(void (*call)(void* context), void* context) {
  // Inside a span the handlers and the stack are in place already.
  const bool spanned = spansHeld > 0;
  stack_t previousStack{};
  const bool stackSet = !spanned && setAltStack(previousStack);
  if (!spanned) enterHandlers();

  sigjmp_buf jump;
  sigjmp_buf* const outer = activeGuard;
  // An abort point armed inside the call dies with it if the call faults.
  sigjmp_buf* const armedBefore = armedPoint;
  activeGuard = &jump;
  volatile bool returned = false;
  // savemask 1: the jump also unblocks the signal being handled.
  if (sigsetjmp(jump, 1) == 0) {
    call(context);
    returned = true;
  }
  activeGuard = outer;
  armedPoint = armedBefore;

  if (!spanned) {
    leaveHandlers();
    if (stackSet) ::sigaltstack(&previousStack, nullptr);
  }
  return returned;
}

AbortableEnd runAbortable(void (*call)(void* context), void* context) {
  if (armedPoint != nullptr) {
    call(context);
    return AbortableEnd::Unarmed;
  }
  sigjmp_buf point;
  // No signal mask to restore: the jump never leaves a signal handler.
  if (sigsetjmp(point, 0) != 0) {
    armedPoint = nullptr;
    return AbortableEnd::Aborted;
  }
  armedPoint = &point;
  call(context);
  armedPoint = nullptr;
  return AbortableEnd::Returned;
}

bool abortArmedCall() {
  if (armedPoint == nullptr) return false;
  siglongjmp(*armedPoint, 1);
}
