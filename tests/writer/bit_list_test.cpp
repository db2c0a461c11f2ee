// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/bit_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bits across block and word boundaries read back as added, after a clear
// too.
TEST(BitList, ReadsBackWhatWasAddedAcrossBlocks) {
  constexpr std::uint64_t kCount = 3 * (std::uint64_t{1} << 20) + 77;  // three blocks and a part
  const auto bitAt = [](std::uint64_t i) { return (i * 2654435761u >> 7) % 3 == 0; };
  BitList bits;
  for (int round = 0; round < 2; ++round) {
    bits.clear();
    for (std::uint64_t i = 0; i < kCount; ++i) bits.push_back(bitAt(i) != (round == 1));
    ASSERT_EQ(bits.size(), kCount);
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < kCount; ++i) wrong += bits[i] != (bitAt(i) != (round == 1)) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << "round " << round;
  }
}

}  // namespace
