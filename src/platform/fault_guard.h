// SPDX-License-Identifier: GPL-2.0-or-later
// Abandoning a call into foreign code, such as a codec decoding damaged
// data, part-way:
// - runGuarded contains a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) that the
//   call raises, so that one bad call costs only itself. The handlers run on
//   an alternate signal stack, so a stack overflow is caught too. The
//   process's own handlers and signal stack are back in place when the last
//   guarded call or span (FaultGuardSpan, of any thread) ends.
// - runAbortable lets the call be ended from inside one of its own callbacks
//   (a decoder's log callback at its first error message) when finishing it
//   would only waste time.
// Both work per thread, so calls on several threads do not meet. A call
// that is abandoned is not unwound (siglongjmp): it must not rely on
// destructors running, so keep it to C-style code whose state lives in
// objects released after it, as a codec context is.
#pragma once

#include <signal.h>

// Runs call(context). Returns true when it returned, false when a fault
// ended it.
bool runGuarded(void (*call)(void* context), void* context);

// Keeps the guard in place on this thread from construction to destruction:
// the handlers stay installed and the thread's alternate signal stack set,
// so that the many guarded calls of one search cost no system calls for
// them. Spans nest; the outermost one undoes what it did.
class FaultGuardSpan {
 public:
  FaultGuardSpan();
  ~FaultGuardSpan();
  FaultGuardSpan(const FaultGuardSpan&) = delete;
  FaultGuardSpan& operator=(const FaultGuardSpan&) = delete;

 private:
  bool outermost_ = false;
  bool stackSet_ = false;
  stack_t previousStack_{};
};

enum class AbortableEnd {
  Returned,  // the call ran to its end
  Aborted,   // abortArmedCall ended it
  Unarmed,   // it ran to its end without an abort point (one was already
             // armed on this thread, so this call cannot be ended early)
};

// Runs call(context) with an abort point armed on this thread.
AbortableEnd runAbortable(void (*call)(void* context), void* context);

// From inside an armed call, on its thread: jumps back to runAbortable and
// does not return. Anywhere else it does nothing and returns false.
bool abortArmedCall();
