// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/zero_run.h"

std::uint32_t firstLongZeroRun(const std::uint8_t* data, std::uint32_t length) {
  if (data == nullptr) return length;
  // A run longer than the bound covers one of every (bound + 1)-th bytes:
  // only runs through those are measured, in order, so that the first long
  // one found is the first there is.
  constexpr std::uint32_t kStride = kLongestZeroRun + 1;
  for (std::uint32_t probe = kLongestZeroRun; probe < length; probe += kStride) {
    if (data[probe] != 0) continue;
    std::uint32_t first = probe, end = probe + 1;
    while (first > 0 && data[first - 1] == 0) --first;
    while (end < length && data[end] == 0 && end - first <= kLongestZeroRun) ++end;
    if (end - first > kLongestZeroRun) return first;
  }
  return length;
}
