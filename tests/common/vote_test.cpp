// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/vote.h"

#include <gtest/gtest.h>

#include <utility>

using Size = std::pair<std::uint32_t, std::uint32_t>;

TEST(Vote, AgreesOnTheThirdMatchingResult) {
  struct Case {
    std::vector<Size> results;  // added one by one
    std::size_t agreeAfter;     // 0: never
    Size agreed;
  };
  // In the second case 352 x 288 wins at the fifth result, its third, though the two sizes were
  // interleaved. In the fourth, 1 x 2 and 2 x 1 share numbers with 1 x 1 but must not count for
  // it.
  const Case cases[] = {
      {{{320, 240}, {320, 240}, {320, 240}}, 3, {320, 240}},
      {{{320, 240}, {352, 288}, {320, 240}, {352, 288}, {352, 288}}, 5, {352, 288}},
      {{{320, 240}, {352, 288}, {176, 144}, {320, 240}}, 0, {}},
      {{{1, 1}, {1, 2}, {2, 1}, {1, 1}, {2, 2}, {1, 1}}, 6, {1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<Size> table;
    std::size_t agreedAt = 0;
    Size agreed{};
    for (const auto& result : c.results) {
      table.push_back(result);
      // Asked after every addition, so agreedAt holds the earliest table size that agrees and
      // stays 0 if none does.
      if (const Size* found = findAgreement(table)) {
        agreedAt = table.size();
        agreed = *found;
        break;
      }
    }
    EXPECT_EQ(agreedAt, c.agreeAfter);
    if (c.agreeAfter != 0) {
      EXPECT_EQ(agreed, c.agreed);
    }
  }
}

TEST(Vote, SoleResultOnlyWhenEveryEntryAgrees) {
  const Size size{512, 384};
  EXPECT_EQ(soleResult(std::vector<Size>{}), nullptr);
  const std::vector<Size> one{size};
  ASSERT_NE(soleResult(one), nullptr);
  EXPECT_EQ(*soleResult(one), size);
  const std::vector<Size> two{size, size};
  ASSERT_NE(soleResult(two), nullptr);
  EXPECT_EQ(*soleResult(two), size);
  EXPECT_EQ(soleResult(std::vector<Size>{size, {448, 432}}), nullptr);
  // A majority is not enough: two equal entries after a different first one still give null.
  EXPECT_EQ(soleResult(std::vector<Size>{{448, 432}, size, size}), nullptr);
}
