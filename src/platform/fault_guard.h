// Contains a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised by foreign code,
// such as a codec decoding damaged data, so that one bad call costs only
// itself. The handlers run on an alternate signal stack, so a stack overflow
// is caught too. The process's own handlers and signal stack are back in
// place when the call returns.
#pragma once

// Runs call(context). Returns true when it returned, false when a fault
// ended it. A faulting call is abandoned mid-way: the frames it leaves are not
// unwound, so `call` must not rely on destructors running (keep it to C-style
// code, or objects owned outside the call).
bool runGuarded(void (*call)(void* context), void* context);
