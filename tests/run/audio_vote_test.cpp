// SPDX-License-Identifier: GPL-2.0-or-later
// The audio vote on synthetic files: which audio chunks it examines, when it
// gives up, and what the run then says.
#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/test_bytes.h"
#include "support/clips.h"

namespace {

// An audio chunk of three 128 kbit/s frames at 44100 Hz: three such chunks
// agree, and their frames chain.
Bytes mp3Chunk() { return mp3Frames(3); }

// A real keyframe at the runs' size: the run checks that one of its first
// keyframes decodes.
const Bytes& realKey() {
  static const Bytes key = realDiv3Keyframe(320, 240);
  return key;
}

// Audio chunks that hold no frame sync at all.
Bytes silentPayload() { return payload(100, 0x80); }

std::string vote(const std::string& name, const ChunkFixture& f) {
  const std::string in = saveScratch(name + ".avi", f.bytes());
  const CommandResult run = runKinotrail({in, scratchPath(name + "-preview.avi"), "-h", "320", "-v", "240", "-a"});
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}


const char kDetected[] = "Audio stream detected: Codec mp3, bitrate 131072, samplerate 44100.\n\n";
const char kNoAudio[] = "No audio found in this file.\n";
const char kNotDetected[] = "Audio stream not detected.\n\n";

}  // namespace

TEST(AudioVote, BothStreamDigitsCountAndTheIndexIsPassedOver) {
  ChunkFixture f;
  f.zeros(16).chunk("00dc", realKey()).chunk("00wb", mp3Chunk()).delta().chunk("idx1", payload(32, 0));
  f.chunk("01wb", mp3Chunk()).chunk("01wb", mp3Chunk()).key();
  EXPECT_TRUE(contains(vote("vote-digits", f), kDetected));
}

TEST(AudioVote, FewerThanThreeGoodChunksIsNoAudio) {
  ChunkFixture f;
  // The chunk whose tag is at the data start itself is never examined.
  f.zeros(16).chunk("01wb", mp3Chunk()).chunk("00dc", realKey()).chunk("01wb", mp3Chunk()).delta();
  f.chunk("01wb", mp3Chunk()).key();
  const std::string out = vote("vote-too-few", f);
  EXPECT_TRUE(contains(out, std::string(kNoAudio) + kNotDetected)) << out;
}

TEST(AudioVote, ThirtyChunksAtTheMostUnsoundOnesIncluded) {
  struct Case {
    std::string name;
    int silent;    // audio chunks without a frame sync first
    int unsound;   // then audio chunks whose size does not fit
    bool detected;
  };
  const Case cases[] = {
      {"vote-27-silent", 27, 0, true},   // the 28th, 29th and 30th agree
      {"vote-28-silent", 28, 0, false},  // the third good one would be the 31st
      {"vote-28-unsound", 0, 28, false},
      {"vote-mixed", 14, 13, true},
  };
  // Chunks whose frames chain, and chunks of one header and a few bytes.
  for (const Bytes& good : {mp3Chunk(), mp3Payload(100)}) {
    for (const auto& c : cases) {
      ChunkFixture f;
      f.zeros(16).chunk("00dc", realKey());
      for (int i = 0; i < c.silent; ++i) f.chunk("01wb", silentPayload());
      for (int i = 0; i < c.unsound; ++i) f.chunkDeclared("01wb", good, 90);
      for (int i = 0; i < 5; ++i) f.chunk("01wb", good);
      f.key();
      const std::string out = vote(c.name, f);
      EXPECT_EQ(contains(out, kDetected), c.detected) << c.name << " " << good.size() << "\n" << out;
      EXPECT_FALSE(contains(out, kNoAudio)) << c.name << ": the limit ends the vote without that line";
      if (!c.detected) {
        EXPECT_TRUE(contains(out, kNotDetected)) << c.name;
      }
    }
  }
}

TEST(AudioVote, DisagreeingHeadersAgreeOnTheThirdAlike) {
  ChunkFixture f;
  f.zeros(16).chunk("00dc", realKey());
  // 128 kbit/s, 192 kbit/s, 128, 192, 192: 192 kbit/s wins on the fifth.
  for (std::uint8_t b : {0x90, 0xB0, 0x90, 0xB0, 0xB0}) f.chunk("01wb", mp3Frames(3, b == 0x90 ? 417 : 626, b));
  f.key();
  const std::string out = vote("vote-order", f);
  EXPECT_TRUE(contains(out, "Audio stream detected: Codec mp3, bitrate 196608, samplerate 44100.\n\n")) << out;
}

// Three audio chunks that each hold one MP3 header and a few bytes: too
// short for frames to chain, so the three agreeing headers decide, and the
// preview's audio descriptors are those of 128 kbit/s MP3 at 44100 Hz.
TEST(AudioVote, ThreeAgreeingHeadersWithoutAChainAreMp3) {
  ChunkFixture f;
  f.zeros(16).chunk("00dc", realKey()).chunk("01wb", mp3Payload(40)).delta().chunk("01wb", mp3Payload(40));
  f.chunk("01wb", mp3Payload(40)).key();
  const std::string name = "vote-worked-example";
  const std::string out = vote(name, f);
  EXPECT_TRUE(contains(out, kDetected)) << out;
  EXPECT_FALSE(contains(out, kNoAudio)) << out;
  const Bytes preview = readFileBytes(scratchPath(name + "-preview.avi"));
  ASSERT_GT(preview.size(), 2410u);
  struct Field {
    std::size_t offset;
    int size;
    std::uint32_t value;
  };
  const Field fields[] = {
      {2308, 4, 56}, {2332, 4, 1}, {2336, 4, 16000}, {2372, 4, 30}, {2376, 2, 85}, {2378, 2, 2},
      {2380, 4, 44100}, {2384, 4, 16000}, {2388, 2, 1}, {2392, 2, 12}, {2400, 1, 1}, {2410, 4, 1926},
  };
  for (const Field& field : fields) {
    EXPECT_EQ(littleEndianAt(preview, field.offset, field.size), field.value) << "offset " << field.offset;
  }
  EXPECT_EQ(tagAt(preview, 2312), "auds");
  EXPECT_EQ(tagAt(preview, 2406), "JUNK");
}
