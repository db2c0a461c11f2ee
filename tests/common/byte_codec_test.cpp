// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/byte_codec.h"

#include <gtest/gtest.h>

// Pins the byte order in both directions: 6156 is 0x180C and must encode as 0C 18 00 00, while
// decoding gives an unsigned value, so an encoded -1 comes back as 4294967295.
TEST(ByteCodec, EncodesLeastSignificantFirstAndRoundTrips) {
  struct Case {
    std::int32_t value;
    std::array<std::uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0, {0, 0, 0, 0}},
      {6156, {0x0C, 0x18, 0, 0}},
  };
  const ByteCodec& codec = byteCodec();
  for (const auto& c : cases) {
    EXPECT_EQ(codec.encode(c.value), c.bytes) << c.value;
    EXPECT_EQ(codec.decode(c.bytes.data()), static_cast<std::uint32_t>(c.value)) << c.value;
  }
  EXPECT_EQ(codec.decode(codec.encode(-1).data()), 4294967295u);
}
