// SPDX-License-Identifier: GPL-2.0-or-later
// H.264 payloads of an index that states their length size (an MP4's avcC)
// put in the stream's own form: start codes in place of the lengths.
#include <gtest/gtest.h>

#include "common/codec_table.h"
#include "support/h264_units.h"

namespace {

// A non-IDR slice unit of `bytes` bytes in all (its header included).
Bytes sliceOf(std::size_t bytes) {
  Bytes rbsp = sliceRbsp(0);
  rbsp.resize(bytes - 1, 0x5A);
  rbsp.back() = 0x80;
  return nalUnit(1, rbsp, 2);
}

}  // namespace

// A unit of 256 to 511 bytes behind a four-byte length opens with
// 00 00 01, as a three-byte start code does; it is still a length.
TEST(H264StreamForm, LengthsAreTurnedIntoStartCodesWhateverTheyLookLike) {
  struct Case {
    const char* name;
    Bytes payload;
    bool converted;
  };
  const Case cases[] = {
      {"a unit of 100 bytes", lengthPrefixed({sliceOf(100)}), true},
      {"a unit of 300 bytes (00 00 01 2C)", lengthPrefixed({sliceOf(300)}), true},
      {"units of 256 and 511 bytes", lengthPrefixed({sliceOf(256), sliceOf(511)}), true},
      {"a unit of 70000 bytes (00 01 11 70)", lengthPrefixed({sliceOf(70000)}), true},
      {"Annex B already", joined({sliceOf(300), sliceOf(120)}), false},
  };
  const CodecInfo& h264 = *findCodec(kCodecH264);
  PayloadForm form;
  form.lengthSize = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(h264.syntax->toStreamForm(c.payload.data(), c.payload.size(), form, out), c.converted);
    if (!c.converted) continue;
    ASSERT_EQ(out.size(), c.payload.size());
    // Each length became a start code; the units are as they were.
    std::size_t at = 0;
    while (at < c.payload.size()) {
      const std::size_t unit = std::size_t(c.payload[at]) << 24 | std::size_t(c.payload[at + 1]) << 16 |
                               std::size_t(c.payload[at + 2]) << 8 | c.payload[at + 3];
      EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 4), (Bytes{0, 0, 0, 1}));
      EXPECT_TRUE(std::equal(out.begin() + at + 4, out.begin() + at + 4 + unit, c.payload.begin() + at + 4));
      at += 4 + unit;
    }
  }
}
