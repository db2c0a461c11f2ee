// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "common/stream_syntax.h"
#include "source/h264_avc_config.h"
#include "source/h264_length_prefix.h"
#include "support/h264_units.h"

namespace {

const Bytes kSps = nalUnit(7, {0x42, 0xC0, 0x1E, 0xD9});
const Bytes kPps = nalUnit(8, {0xCE, 0x3C, 0x80});
const Bytes kIdrSlice = nalUnit(5, sliceRbsp(7));

// A slice of `bodySize` bytes after its NAL header: behind a four-byte
// length of 256 to 511 its unit opens with 00 00 01, as a start code does.
Bytes sliceOf(std::uint8_t type, std::size_t bodySize) {
  Bytes rbsp = sliceRbsp(7);
  rbsp.insert(rbsp.begin() + 2, bodySize - rbsp.size(), 0x5A);
  return nalUnit(type, rbsp);
}

}  // namespace

TEST(H264LengthPrefix, JudgedFromTheFirstLength) {
  struct Case {
    const char* name;
    Bytes payload;
    std::size_t chunk;  // the chunk's size; 0 for the payload's own
    bool prefixed;
  };
  const Bytes idr = lengthPrefixed({kIdrSlice});
  const Case cases[] = {
      {"a length and a slice", idr, 0, true},
      {"a length that ends the chunk exactly", lengthPrefixed({kSps, kIdrSlice}), kSps.size(), true},
      {"a length past the chunk", idr, idr.size() - 1, false},
      {"length 0", joined({{0, 0, 0, 0}, idr}), 0, false},
      {"four-byte start code", kIdrSlice, 0, false},
      {"three-byte start code", Bytes(kIdrSlice.begin() + 1, kIdrSlice.end()), 0, false},
      {"forbidden bit set", {0, 0, 0, 2, 0x85, 0x88}, 0, false},
      {"NAL type 0", {0, 0, 0, 2, 0x60, 0x88}, 0, false},
      {"no header byte after the length", {0, 0, 0, 1}, 0, false},
      // Without a stated form the first bytes decide, as they do for a cut
      // chunk: a length that reads as a start code is taken for one.
      {"a length of 300: 00 00 01 2D", lengthPrefixed({sliceOf(5, 299)}), 0, false},
  };
  for (const Case& c : cases) {
    const std::size_t chunk = c.chunk == 0 ? c.payload.size() : c.chunk;
    EXPECT_EQ(opensWithNalLength(c.payload.data(), c.payload.size(), chunk), c.prefixed) << c.name;
  }
}

TEST(H264LengthPrefix, ConvertsToStartCodes) {
  const Bytes annexB = joined({kSps, kPps, kIdrSlice});
  struct Case {
    const char* name;
    Bytes payload;
    std::uint8_t lengthSize;
    Bytes expected;
  };
  const Bytes four = lengthPrefixed({kSps, kPps, kIdrSlice});
  const Bytes idrBody(kIdrSlice.begin() + 4, kIdrSlice.end());
  Bytes two = {0, static_cast<std::uint8_t>(idrBody.size())};
  two.insert(two.end(), idrBody.begin(), idrBody.end());
  Bytes one = {static_cast<std::uint8_t>(idrBody.size())};
  one.insert(one.end(), idrBody.begin(), idrBody.end());
  const Case cases[] = {
      {"four-byte lengths: the same size", four, 4, annexB},
      {"two-byte lengths grow by two", two, 2, kIdrSlice},
      {"one-byte lengths grow by three", one, 1, kIdrSlice},
      {"a length of 0 is passed over", joined({{0, 0, 0, 0}, lengthPrefixed({kIdrSlice})}), 4, kIdrSlice},
      {"the last length past the end: the rest, cut",
       Bytes(four.begin(), four.end() - 2), 4, Bytes(annexB.begin(), annexB.end() - 2)},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(lengthPrefixedToAnnexB(c.payload.data(), c.payload.size(), c.lengthSize, out)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  Bytes out;
  EXPECT_FALSE(lengthPrefixedToAnnexB(four.data(), four.size(), 3, out));
}

// The readers' form is judged by the first unit's length and header alone:
// a cut chunk whose first unit ends past the cut is read in the form the
// whole chunk is, so that its first bytes state what all of them do.
TEST(H264LengthPrefix, ACutFirstUnitIsReadAsTheWholeChunkIs) {
  const Bytes four = lengthPrefixed({kSps, kPps, kIdrSlice});
  const Bytes annexB = joined({kSps, kPps, kIdrSlice});
  for (const std::size_t cut : {std::size_t{6}, kSps.size() - 1, four.size()}) {
    const AnnexBPayload units(four.data(), cut);
    ASSERT_TRUE(units.converted()) << cut;
    const std::size_t shown = std::min(units.size(), annexB.size());
    EXPECT_EQ(Bytes(units.data(), units.data() + shown), Bytes(annexB.begin(), annexB.begin() + shown)) << cut;
  }
  // Annex B stays as it is, however cut.
  EXPECT_FALSE(AnnexBPayload(annexB.data(), 6).converted());
}

// A sample whose four-byte length reads as a three-byte start code is
// converted all the same when the index states the length size, so that
// no length is left in the stream for the decoder to read as a start code.
TEST(H264LengthPrefix, StreamFormOfLengthsThatLookLikeStartCodes) {
  PayloadForm form;
  form.lengthSize = 4;
  struct Case {
    const char* name;
    Bytes units;  // in Annex B form
  };
  const Case cases[] = {
      {"a slice of 256 bytes", sliceOf(1, 255)},
      {"a slice of 511 bytes", sliceOf(1, 510)},
      {"an IDR slice of 300 bytes", sliceOf(5, 299)},
  };
  for (const Case& c : cases) {
    Bytes prefixed;
    for (std::size_t at = 0; at < c.units.size();) {
      std::size_t end = at + 4;
      while (end + 4 <= c.units.size() && !std::equal(c.units.begin() + end, c.units.begin() + end + 4,
                                                      Bytes{0, 0, 0, 1}.begin())) ++end;
      if (end + 4 > c.units.size()) end = c.units.size();
      const std::size_t length = end - at - 4;
      for (int shift = 24; shift >= 0; shift -= 8) prefixed.push_back(static_cast<std::uint8_t>(length >> shift));
      prefixed.insert(prefixed.end(), c.units.begin() + at + 4, c.units.begin() + end);
      at = end;
    }
    Bytes out;
    ASSERT_TRUE(kH264Syntax.toStreamForm(prefixed.data(), prefixed.size(), form, out)) << c.name;
    EXPECT_EQ(out, c.units) << c.name;
  }
  // Annex B stays Annex B, also when its first unit is of one byte (which
  // four-byte lengths would tile as well), or its three-byte start codes
  // do not tile it as lengths.
  for (const Bytes& annexB : {joined({kSps, kPps, kIdrSlice}), joined({nalUnit(10, {}), kIdrSlice}),
                              Bytes(kIdrSlice.begin() + 1, kIdrSlice.end())}) {
    Bytes out;
    EXPECT_FALSE(kH264Syntax.toStreamForm(annexB.data(), annexB.size(), form, out));
  }
}

TEST(H264AvcConfig, ReadsTheRecord) {
  // version 1, profile 66, compatibility, level 30, 4-byte lengths, then
  // 1 SPS and 1 PPS behind 16-bit lengths.
  const Bytes spsBody(kSps.begin() + 4, kSps.end());
  const Bytes ppsBody(kPps.begin() + 4, kPps.end());
  Bytes record = {1, 66, 0xC0, 30, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(spsBody.size())};
  record.insert(record.end(), spsBody.begin(), spsBody.end());
  record.insert(record.end(), {1, 0, static_cast<std::uint8_t>(ppsBody.size())});
  record.insert(record.end(), ppsBody.begin(), ppsBody.end());
  Bytes twoByteLengths = record;
  twoByteLengths[4] = 0xFD;
  Bytes wrongVersion = record;
  wrongVersion[0] = 2;
  Bytes lengthSizeThree = record;
  lengthSizeThree[4] = 0xFE;
  struct Case {
    const char* name;
    Bytes record;
    bool reads;
    std::uint8_t lengthSize;
  };
  const Case cases[] = {
      {"1 SPS and 1 PPS", record, true, 4},
      {"two-byte lengths", twoByteLengths, true, 2},
      {"truncated in the PPS", Bytes(record.begin(), record.end() - 1), false, 0},
      {"truncated before the PPS count", Bytes(record.begin(), record.begin() + 8 + spsBody.size()), false, 0},
      {"truncated in the fixed fields", Bytes(record.begin(), record.begin() + 5), false, 0},
      {"wrong version", wrongVersion, false, 0},
      {"length size 3", lengthSizeThree, false, 0},
  };
  for (const Case& c : cases) {
    AvcConfig config;
    EXPECT_EQ(readAvcConfig(c.record.data(), c.record.size(), config), c.reads) << c.name;
    EXPECT_EQ(config.lengthSize, c.lengthSize) << c.name;
    if (c.reads) {
      EXPECT_EQ(config.parameterSets, joined({kSps, kPps})) << c.name;
    }
  }
}
