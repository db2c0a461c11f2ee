// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/sample_tables.h"

#include <gtest/gtest.h>

#include "support/iso_boxes.h"

namespace {

// Five samples in two chunks (three, then two), sync samples 1 and 4.
Bytes stbl(const Bytes& offsetsBox, const Bytes& sizesBox) {
  return join({
      sizesBox,
      offsetsBox,
      fullBox("stsc", {2, 1, 3, 1, 2, 2, 1}),
      fullBox("stss", {2, 1, 4}),
      fullBox("stts", {1, 5, 512}),
      // B-frame order: +1024, 0, then -512 for the rest.
      fullBox("ctts", {3, 1, 1024, 1, 0, 3, static_cast<std::uint32_t>(-512)}),
  });
}

Bytes sizes() { return fullBox("stsz", {0, 5, 10, 20, 30, 40, 50}); }
Bytes offsets32() { return fullBox("stco", {2, 100, 1000}); }

std::vector<TrackSample> samples(const Bytes& body, std::uint64_t fileSize, std::uint32_t& stated,
                                 bool joinChunks = false) {
  return samplesOf(readSampleTables(IsoBytes(body.data(), body.size())), fileSize, stated, joinChunks);
}

TEST(SampleTables, PlacesTimesAndSyncOfEverySample) {
  std::uint32_t stated = 0;
  const std::vector<TrackSample> s = samples(stbl(offsets32(), sizes()), 5000, stated);
  EXPECT_EQ(stated, 5u);
  ASSERT_EQ(s.size(), 5u);
  const std::uint64_t offsets[] = {100, 110, 130, 1000, 1040};
  const bool sync[] = {true, false, false, true, false};
  const std::int64_t present[] = {1024, 512, 512, 1024, 1536};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].offset, offsets[i]);
    EXPECT_EQ(s[i].size, 10u * (i + 1));
    EXPECT_EQ(s[i].sync, sync[i]);
    EXPECT_EQ(s[i].decodeTime, static_cast<std::int64_t>(512 * i));
    EXPECT_EQ(s[i].presentTime, present[i]);
    EXPECT_EQ(s[i].duration, 512u);
  }
}

TEST(SampleTables, SampleCutByTheEndIsLeftOut) {
  std::uint32_t stated = 0;
  // The file ends 10 bytes into the last sample; the one before ends at 1040.
  const std::vector<TrackSample> s = samples(stbl(offsets32(), sizes()), 1050, stated);
  EXPECT_EQ(stated, 5u);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.back().offset, 1000u);
  // The file ends inside the first chunk.
  EXPECT_EQ(samples(stbl(offsets32(), sizes()), 129, stated).size(), 1u);
  EXPECT_EQ(samples(stbl(offsets32(), sizes()), 130, stated).size(), 2u);
}

TEST(SampleTables, WideOffsetsUniformSizesAndNoSyncTable) {
  const std::uint64_t far = 5ull << 32;
  Bytes co64 = {0, 0, 0, 0};
  putBe(co64, 2, 4);
  putBe(co64, far, 8);
  putBe(co64, far + 4096, 8);
  const Bytes body = join({fullBox("stsz", {7, 5}), box("co64", co64), fullBox("stsc", {1, 1, 3, 1})});
  std::uint32_t stated = 0;
  const std::vector<TrackSample> s = samples(body, far + 8192, stated);
  ASSERT_EQ(s.size(), 5u);  // three chunks' worth listed, two chunks there: 3 + 2 samples
  EXPECT_EQ(s[2].offset, far + 14);
  EXPECT_EQ(s[3].offset, far + 4096);
  for (const TrackSample& t : s) EXPECT_TRUE(t.sync);
}

TEST(SampleTables, PcmChunksJoinedAndForgedCountsBounded) {
  // 1000 sound frames of 4 bytes, 500 to a chunk, one time unit each; the
  // file ends 10 bytes into the second chunk's 2000.
  const Bytes pcm = join({fullBox("stsz", {4, 1000}), fullBox("stco", {2, 100, 5000}), fullBox("stsc", {1, 1, 500, 1}),
                          fullBox("stts", {1, 1000, 1})});
  std::uint32_t stated = 0;
  const std::vector<TrackSample> joined = samples(pcm, 5010, stated, true);
  EXPECT_EQ(stated, 1000u);
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0].size, 2000u);
  EXPECT_EQ(joined[0].duration, 500u);
  EXPECT_EQ(joined[1].offset, 5000u);
  EXPECT_EQ(joined[1].size, 8u);  // two whole frames
  EXPECT_EQ(joined[1].decodeTime, 500);
  EXPECT_EQ(joined[1].duration, 2u);
  // Four billion samples of one byte stated, the file 300 bytes long: no
  // table of that size is made, and only what is there is listed.
  const Bytes forged = join({fullBox("stsz", {1, 0xFFFFFFFFu}), fullBox("stco", {1, 100}),
                             fullBox("stsc", {1, 1, 0xFFFFFFFFu, 1}), fullBox("stts", {1, 0xFFFFFFFFu, 1})});
  EXPECT_EQ(samples(forged, 300, stated).size(), 200u);
  EXPECT_EQ(samples(forged, 300, stated, true).size(), 1u);
}

TEST(SampleTables, DamagedTablesGiveNoSamples) {
  struct Case {
    const char* name;
    Bytes body;
  };
  const Case cases[] = {
      {"size count past the box", stbl(offsets32(), fullBox("stsz", {0, 500, 10, 20}))},
      {"offset count past the box", stbl(fullBox("stco", {9, 100}), sizes())},
      {"first chunks not ascending",
       join({sizes(), offsets32(), fullBox("stsc", {2, 2, 3, 1, 1, 2, 1})})},
      {"no chunk offsets", join({sizes(), fullBox("stsc", {1, 1, 5, 1})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t stated = 0;
    EXPECT_TRUE(samples(c.body, 1u << 20, stated).empty());
  }
}

}  // namespace
