#include "platform/fault_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstddef>

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kSignalCount = sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]);
constexpr std::size_t kAltStackSize = 64 * 1024;

alignas(64) unsigned char altStack[kAltStackSize];
sigjmp_buf* volatile activeGuard = nullptr;

void onFault(int) {
  siglongjmp(*activeGuard, 1);
}

}  // namespace

bool runGuarded(void (*call)(void* context), void* context) {
  stack_t ownStack{};
  ownStack.ss_sp = altStack;
  ownStack.ss_size = sizeof altStack;
  stack_t previousStack{};
  // Fails only when already running on an alternate stack; that one serves.
  const bool stackSet = ::sigaltstack(&ownStack, &previousStack) == 0;

  struct sigaction action {};
  action.sa_handler = &onFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  struct sigaction previous[kSignalCount];
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kGuardedSignals[i], &action, &previous[i]);

  sigjmp_buf jump;
  sigjmp_buf* const outer = activeGuard;
  activeGuard = &jump;
  volatile bool returned = false;
  // savemask 1: the jump also unblocks the signal being handled.
  if (sigsetjmp(jump, 1) == 0) {
    call(context);
    returned = true;
  }
  activeGuard = outer;

  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kGuardedSignals[i], &previous[i], nullptr);
  if (stackSet) ::sigaltstack(&previousStack, nullptr);
  return returned;
}
