// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/memory_shortage.h"

#include <atomic>

namespace {

// Set from the trial workers' threads too.
std::atomic<bool> gShort{false};

}  // namespace

void noteMemoryShortage() { gShort.store(true, std::memory_order_relaxed); }

bool memoryRanShort() { return gShort.load(std::memory_order_relaxed); }
