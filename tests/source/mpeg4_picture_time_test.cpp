// SPDX-License-Identifier: GPL-2.0-or-later
// What the MPEG-4 syntaxes of the codec table tell of the pictures' times:
// the clock of the layer header, and each picture's time, whether it is a
// B-picture (referenced by none) and whether a group header set a new time
// base, for the first or the last picture of a chunk.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/stream_syntax.h"
#include "support/bit_writer.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// A VOP on a clock of 25 ticks a second: coding type, seconds on, ticks.
Bytes vop(std::uint32_t codingType, std::uint32_t seconds, std::uint32_t ticks, bool coded = true) {
  BitWriter w;
  w.put(0x000001B6, 32).put(codingType, 2);
  for (std::uint32_t s = 0; s < seconds; ++s) w.put(1, 1);
  w.put(0, 1).put(1, 1).put(ticks, 5).put(1, 1).put(coded ? 1 : 0, 1).put(0x55, 8);
  return w.bytes();
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST(Mpeg4PictureTime, FirstOrLastPictureOfAChunk) {
  const Bytes group = {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x20};
  struct Case {
    const char* what;
    Bytes payload;
    PictureInChunk which;
    bool reads;
    std::uint32_t seconds, ticks;
    bool newTimeBase, coded, referenced;
  } const cases[] = {
      {"a P-picture", vop(1, 0, 7), PictureInChunk::First, true, 0, 7, false, true, true},
      {"a B-picture", vop(2, 1, 3), PictureInChunk::First, true, 1, 3, false, true, false},
      {"an I-picture after a group header", joined({group, vop(0, 0, 0)}), PictureInChunk::First, true, 0, 0, true,
       true, true},
      {"a placeholder", vop(1, 0, 9, false), PictureInChunk::First, true, 0, 9, false, false, true},
      {"a P with a B packed behind, first", joined({vop(1, 0, 12), vop(2, 0, 10)}), PictureInChunk::First, true, 0,
       12, false, true, true},
      {"a P with a B packed behind, last", joined({vop(1, 0, 12), vop(2, 0, 10)}), PictureInChunk::Last, true, 0, 10,
       false, true, false},
      {"no picture", group, PictureInChunk::First, false, 0, 0, false, true, true},
      {"ticks not below the clock", vop(1, 0, 30), PictureInChunk::First, false, 0, 0, false, true, true},
  };
  for (const StreamSyntax* syntax : {&kMpeg4Syntax, &kMpeg4TimingSyntax}) {
    for (const Case& c : cases) {
      PictureTime time;
      ASSERT_EQ(syntax->pictureTime(c.payload.data(), c.payload.size(), 25, c.which, time), c.reads) << c.what;
      if (!c.reads) continue;
      EXPECT_EQ(time.seconds, c.seconds) << c.what;
      EXPECT_EQ(time.ticks, c.ticks) << c.what;
      EXPECT_EQ(time.newTimeBase, c.newTimeBase) << c.what;
      EXPECT_EQ(time.coded, c.coded) << c.what;
      EXPECT_EQ(time.referenced, c.referenced) << c.what;
    }
  }
}

TEST(Mpeg4PictureTime, ClockAndTimesOfAnFfmpegClipWithBPictures) {
  const std::string clip = cachedClip("picture-times-bf2.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                                                                "-c:v mpeg4 -q:v 5 -bf 2 -g 25");
  const Bytes file = readFileBytes(clip);
  const std::vector<IndexedChunk> chunks = readAviIndex(clip);
  ASSERT_GE(chunks.size(), 50u);
  for (const StreamSyntax* syntax : {&kMpeg4Syntax, &kMpeg4TimingSyntax}) {
    PictureClock clock;
    ASSERT_TRUE(syntax->pictureClock(file.data() + chunks[0].tagOffset + 8, chunks[0].size, clock));
    EXPECT_EQ(clock.resolution, 25u);
    EXPECT_EQ(clock.picture, (PictureSize{320, 240}));
    // The first second's pictures, in stream order, show each of its 25
    // ticks once; the B-pictures among them are those no picture refers to.
    std::set<std::uint32_t> shown;
    std::uint32_t bPictures = 0;
    for (std::size_t i = 0; i < 25; ++i) {
      const std::uint8_t* payload = file.data() + chunks[i].tagOffset + 8;
      PictureTime time;
      ASSERT_TRUE(syntax->pictureTime(payload, chunks[i].size, clock.resolution, PictureInChunk::First, time)) << i;
      shown.insert(time.ticks);
      EXPECT_EQ(time.referenced, !kMpeg4Syntax.unreferenced(payload, chunks[i].size)) << i;
      bPictures += time.referenced ? 0 : 1;
    }
    EXPECT_EQ(shown.size(), 25u);
    EXPECT_GT(bPictures, 0u);
  }
}
