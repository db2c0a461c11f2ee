// SPDX-License-Identifier: GPL-2.0-or-later
// Sizes of as many macroblocks, and how well a picture's rows line up.
#include "detect/row_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct AliasCase {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> aliases;  // in grid order
};

class MacroblockAliasTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(MacroblockAliasTest, ListsTheOtherGridSizesOfAsManyMacroblocks) {
  const AliasCase& c = GetParam();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (const PictureSize& size : macroblockAliases(c.width, c.height, 176, 1200, 160, 720, 16)) {
    found.emplace_back(size.width, size.height);
  }
  EXPECT_EQ(found, c.aliases);
}

INSTANTIATE_TEST_SUITE_P(
    DriverBounds, MacroblockAliasTest,
    ::testing::Values(
        // 1728 macroblocks; 576 x 768 and 432 x 1024 are higher than wide.
        AliasCase{768, 576, {{1152, 384}, {1024, 432}, {864, 512}}},
        AliasCase{1024, 432, {{1152, 384}, {864, 512}, {768, 576}}},
        // 768 macroblocks; 1152 x 192 has only 72 x 12 = 864.
        AliasCase{512, 384, {{1024, 192}, {768, 256}}},
        // 1200 macroblocks: 40 x 30, 50 x 24, 48 x 25, 60 x 20, 75 x 16.
        AliasCase{640, 480, {{1200, 256}, {960, 320}, {800, 384}, {768, 400}}},
        // 1296 macroblocks, also 36 x 36: a square is not wider than high.
        AliasCase{768, 432, {{1152, 288}, {864, 384}}},
        // Not whole macroblocks: nothing to compare.
        AliasCase{648, 480, {}}),
    [](const auto& info) { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

// A picture of horizontal stripes lines up; the same bytes with every
// second row shifted sideways do not.
TEST(RowDiscontinuity, IsLowerForRowsThatLineUp) {
  constexpr std::uint32_t kWidth = 32;
  constexpr std::uint32_t kHeight = 8;
  std::vector<std::uint8_t> aligned(kWidth * 3 * kHeight);
  std::vector<std::uint8_t> shifted(aligned.size());
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth * 3; ++x) {
      const std::uint8_t value = (x / 12) % 2 ? 200 : 20;
      aligned[y * kWidth * 3 + x] = value;
      shifted[y * kWidth * 3 + (x + (y % 2) * 12) % (kWidth * 3)] = value;
    }
  }
  EXPECT_EQ(rowDiscontinuity(aligned.data(), kWidth, kHeight), 0.0);
  EXPECT_GT(rowDiscontinuity(shifted.data(), kWidth, kHeight), 100.0);
  EXPECT_EQ(rowDiscontinuity(aligned.data(), kWidth, 1), 0.0);
}

// The mean is over the bytes of the picture, the row padding left out, and
// over the pairs of rows: a picture of two rows has one pair.
TEST(RowDiscontinuity, IsTheMeanDifferenceOverEveryPairOfRows) {
  struct Case {
    const char* what;
    std::uint32_t width;
    std::vector<std::uint8_t> rowValues;  // every picture byte of row y
    double mean;
  };
  const Case cases[] = {
      {"two rows", 4, {10, 40}, 30.0},
      {"two rows, padded", 3, {10, 40}, 30.0},
      {"three rows", 3, {10, 40, 10}, 30.0},
      {"four rows", 5, {0, 60, 60, 0}, 40.0},
  };
  for (const auto& c : cases) {
    const std::size_t rowBytes = (c.width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> picture;
    for (std::size_t y = 0; y < c.rowValues.size(); ++y) {
      picture.insert(picture.end(), c.width * 3, c.rowValues[y]);
      picture.resize(picture.size() + rowBytes - c.width * 3, y % 2 == 0 ? 255 : 0);  // padding that differs
    }
    EXPECT_DOUBLE_EQ(rowDiscontinuity(picture.data(), c.width, static_cast<std::uint32_t>(c.rowValues.size())),
                     c.mean)
        << c.what;
  }
}

}  // namespace
