// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/cpu_count.h"

#include <sched.h>

#include <thread>

// Counts the affinity mask's processors, falling back on the hardware thread count, where 0 means
// unknown and becomes 1.
unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}
