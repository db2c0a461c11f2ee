// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "writer/avi_writer.h"

namespace {

struct Fraction {
  const char* what;
  double framesPerSecond;
  std::uint32_t rate;
  std::uint32_t scale;
};

const Fraction kFractions[] = {
    // The scale is the power of ten that makes the rate whole; the fraction
    // is never reduced, and each product is rounded to double.
    {"default", 24.5, 245, 10},
    {"whole", 25, 25, 1},
    {"one decimal", 12.5, 125, 10},
    {"film", 23.976, 23976, 1000},
    {"NTSC", 29.97, 2997, 100},
    {"NTSC double", 59.94, 5994, 100},
    // From a source header's rate / scale: the numerator passes 32 bits and
    // decimals are dropped until it fits.
    {"30000/1001", 30000.0 / 1001, 2997002997u, 100000000},
    {"24000/1001", 24000.0 / 1001, 2397602397u, 100000000},
    // Below 0.0001 a rate counts as 0.
    {"zero", 0, 0, 1},
    {"tiny", 0.00005, 0, 1},
    // The whole-number test uses the single-precision 0.0001: a fraction of
    // 0.000099999999 lies above it, 0.00009999 below.
    {"fraction just above the threshold", 1.000099999999, 1000099999, 1000000000},
    {"fraction just below the threshold", 1.00009999, 1, 1},
    // Decimals that never end: dropped until the scale fits 32 bits too.
    {"one third", 1.0 / 3, 333333333, 1000000000},
    {"two thirds", 2.0 / 3, 666666666, 1000000000},
    {"many digits", 123456.123456789, 1234561234, 10000},
    // Above 32 bits the scale would drop below 1: the largest rate instead.
    {"largest whole", 4294967295.0, 4294967295u, 1},
    {"huge", 1e10, 4294967295u, 1},
    {"huge with decimals", 5e9 + 0.5, 4294967295u, 1},
    // Never passed by the run; stored as 0 rather than looping or wrapping.
    {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 1},
    {"infinite", std::numeric_limits<double>::infinity(), 0, 1},
    {"negative", -5, 0, 1},
};

TEST(FrameRate, FractionTable) {
  AviWriter writer(-1);  // no file: only the rate is asked for
  for (const Fraction& row : kFractions) {
    writer.setFrameRate(row.framesPerSecond);
    EXPECT_EQ(writer.rate(), row.rate) << row.what;
    EXPECT_EQ(writer.scale(), row.scale) << row.what;
  }
}

// Across the whole range a stream header can express, the scale is a power
// of ten and rate / scale is the rate with its decimals cut, never off by
// more than one step of the scale.
TEST(FrameRate, EveryRateFitsWithAPowerOfTenScale) {
  AviWriter writer(-1);  // no file: only the rate is asked for
  for (double exponent = -4.0; exponent < 9.63; exponent += 0.0137) {
    const double f = std::pow(10.0, exponent);
    writer.setFrameRate(f);
    const std::uint32_t scale = writer.scale();
    ASSERT_GE(scale, 1u) << f;
    std::uint32_t power = scale;
    while (power % 10 == 0) power /= 10;
    EXPECT_EQ(power, 1u) << f << " gave scale " << scale;
    const double stored = static_cast<double>(writer.rate()) / scale;
    EXPECT_LE(stored, f * (1 + 1e-12)) << f;
    EXPECT_GT(stored, f - 1.0 / scale - f * 1e-12) << f;
  }
}

}  // namespace
