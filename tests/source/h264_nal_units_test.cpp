// SPDX-License-Identifier: GPL-2.0-or-later
// A NAL unit's payload with its emulation prevention bytes taken out, and
// put back when a unit is written again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "source/h264_nal_units.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSliceHeader = 0x41;  // nal_ref_idc 2, a non-IDR slice
}  // namespace

TEST(H264NalUnits, EscapesAreTakenOutOnlyAfterTwoZeros) {
  struct Case {
    const char* name;
    Bytes payload;  // after the NAL header
    Bytes rbsp;
  } const cases[] = {
      {"00 00 03 escapes", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
      {"00 03 is data", {0x00, 0x03, 0x01}, {0x00, 0x03, 0x01}},
      {"03 after a non-zero byte is data", {0x05, 0x00, 0x07, 0x03}, {0x05, 0x00, 0x07, 0x03}},
      {"the count starts again after an escape", {0x00, 0x00, 0x03, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
      {"two escapes in a row", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}},
  };
  for (const Case& c : cases) {
    Bytes unitBytes{kSliceHeader};
    unitBytes.insert(unitBytes.end(), c.payload.begin(), c.payload.end());
    const NalUnit unit{unitBytes.data(), unitBytes.size()};
    EXPECT_EQ(nalPayloadRbsp(unit, 64), c.rbsp) << c.name;
  }
}

TEST(H264NalUnits, WrittenUnitsReadBackAsTheirPayload) {
  const Bytes payloads[] = {
      {0x00, 0x00, 0x00, 0x01},        // a start code inside the payload
      {0x00, 0x00, 0x02, 0x00, 0x03},  // every escaped byte value
      {0x00, 0x03, 0x01},              // one zero: nothing to escape
      {0x7F, 0x00, 0x00},              // trailing zeros, which a reader would take for a start code's
  };
  for (const Bytes& rbsp : payloads) {
    Bytes written;
    appendNalUnit(kSliceHeader, rbsp, written);
    ASSERT_EQ(written.front(), kSliceHeader);
    // No start code may appear inside what was written.
    EXPECT_EQ(findStartCode(written.data(), 0, written.size()), written.size());
    EXPECT_EQ(nalPayloadRbsp(NalUnit{written.data(), written.size()}, 64), rbsp);
  }
}
