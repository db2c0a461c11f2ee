// SPDX-License-Identifier: GPL-2.0-or-later
// The frame rate settled from the audio clock, on synthetic files whose
// interleaving is known exactly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

constexpr double kFrameSeconds = 1152 / 44100.0;  // one 128 kbit/s MP3 frame
const char kEstimated[] = "Framerate estimated from the audio: ";

struct Interleave {
  double videoRate = 25.0;
  double seconds = 14.0;
  // Audio frames per video frame run this much denser after half the clip.
  double laterAudioPace = 1.0;
  // Video frames from this one on, for `damagedCount` chunks, declare a size
  // that does not fit (lost audio goes with them).
  int damagedFrom = -1;
  int damagedCount = 0;
};

// A real keyframe at the runs' size: the run checks that one of its first
// keyframes decodes.
const Bytes& realKey() {
  static const Bytes key = realDiv3Keyframe(320, 240);
  return key;
}

// Video chunks (a keyframe every 25, the first a real one) with the audio of their time before
// each one, as a muxer interleaves by time.
ChunkFixture interleaved(const Interleave& shape) {
  ChunkFixture f;
  f.zeros(16);
  const int frames = static_cast<int>(shape.seconds * shape.videoRate);
  double audioTime = 0.0;
  const Bytes frame = mp3Payload(417, 0x90);
  for (int i = 0; i < frames; ++i) {
    const bool damaged = i >= shape.damagedFrom && i < shape.damagedFrom + shape.damagedCount;
    const double pace = i < frames / 2 ? 1.0 : shape.laterAudioPace;
    while (audioTime < (i + 1) / shape.videoRate) {
      // A few frames to each chunk, as muxers do.
      Bytes chunk;
      for (int k = 0; k < 2; ++k) chunk.insert(chunk.end(), frame.begin(), frame.end());
      if (damaged) {
        f.chunkDeclared("01wb", chunk, static_cast<std::uint32_t>(chunk.size() + 100));
      } else {
        f.chunk("01wb", chunk);
      }
      audioTime += 2 * kFrameSeconds / pace;
    }
    if (i == 0) {
      f.chunk("00dc", realKey());
    } else if (i % 25 == 0) {
      f.key(300);
    } else {
      f.delta(100);
    }
  }
  return f;
}

struct RateRun {
  CommandResult run;
  double probed = 0.0;
  // The rate the new line names, or 0 when there is none.
  double announced = 0.0;
};

// The line of a run whose rate stayed the default.
constexpr char kDefaultHint[] =
    "Frame rate not found: at the default 24.5 fps the preview may play too fast or slow: give -r.\n";

RateRun runOn(const std::string& name, const ChunkFixture& f, std::vector<std::string> extra = {"-a"}) {
  RateRun r;
  const std::string in = saveScratch(name + ".avi", f.bytes());
  const std::string out = scratchPath(name + "-preview.avi");
  std::vector<std::string> args = {in, out, "-h", "320", "-v", "240"};
  args.insert(args.end(), extra.begin(), extra.end());
  r.run = runKinotrail(args);
  r.probed = probeFrameRate(out);
  const std::size_t at = r.run.output.find(kEstimated);
  if (at != std::string::npos) r.announced = std::atof(r.run.output.c_str() + at + sizeof(kEstimated) - 1);
  return r;
}

}  // namespace

TEST(FrameRateVote, AudioClockSettlesTheRate) {
  struct Case {
    std::string name;
    Interleave shape;
    double expected;  // 0: the default stays
    bool exact;       // a common rate, snapped to exactly
  };
  const Case cases[] = {
      {"rate-25", {25.0, 14.0}, 25.0, true},
      {"rate-12.5", {12.5, 14.0}, 12.5, true},
      {"rate-17-not-common", {17.0, 14.0}, 17.0, false},
      {"rate-hole", {25.0, 16.0, 1.0, 150, 40}, 25.0, true},
      {"rate-too-little-audio", {25.0, 8.0}, 0.0, false},
      {"rate-halves-disagree", {25.0, 14.0, 1.3}, 0.0, false},
      {"rate-too-few-frames", {5.0, 16.0}, 0.0, false},  // 80 video frames
  };
  for (const auto& c : cases) {
    const RateRun r = runOn(c.name, interleaved(c.shape));
    ASSERT_EQ(r.run.status, 0) << c.name << r.run.output;
    EXPECT_NE(r.run.output.find("Using default framerate of 24.5 frames per second.\n"), std::string::npos) << c.name;
    EXPECT_EQ(r.run.output.find(kDefaultHint) != std::string::npos, c.expected == 0.0) << c.name << r.run.output;
    if (c.expected == 0.0) {
      EXPECT_EQ(r.run.output.find(kEstimated), std::string::npos) << c.name << r.run.output;
      EXPECT_DOUBLE_EQ(r.probed, 24.5) << c.name;
      continue;
    }
    if (c.exact) {
      EXPECT_NE(r.run.output.find(std::string(kEstimated) + std::to_string(c.expected).substr(0, 9) +
                                  " frames per second.\n"),
                std::string::npos)
          << c.name << r.run.output;
      EXPECT_DOUBLE_EQ(r.probed, c.expected) << c.name;
    } else {
      EXPECT_NEAR(r.announced, c.expected, c.expected * 0.001) << c.name << r.run.output;
      EXPECT_NE(r.announced, c.expected) << c.name << ": a measured rate is kept as measured";
      EXPECT_NEAR(r.probed, c.expected, c.expected * 0.001) << c.name;
    }
  }
}

TEST(FrameRateVote, OnlyWhenNothingElseGaveTheRate) {
  const ChunkFixture f = interleaved({25.0, 14.0});
  // -r given: the streams are not asked.
  const RateRun given = runOn("rate-given", f, {"-a", "-r", "20"});
  EXPECT_EQ(given.run.output.find(kEstimated), std::string::npos) << given.run.output;
  EXPECT_DOUBLE_EQ(given.probed, 20.0);
  EXPECT_EQ(given.run.output.find(kDefaultHint), std::string::npos) << given.run.output;
  // Without -a there is no detected MP3 audio to be the clock.
  const RateRun silent = runOn("rate-no-audio", f, {});
  EXPECT_EQ(silent.run.output.find(kEstimated), std::string::npos) << silent.run.output;
  EXPECT_DOUBLE_EQ(silent.probed, 24.5);
  // Nothing else told the rate: the run says the preview may play at the
  // wrong speed, once, after what was written.
  const std::size_t hint = silent.run.output.find(kDefaultHint);
  ASSERT_NE(hint, std::string::npos) << silent.run.output;
  EXPECT_EQ(silent.run.output.find(kDefaultHint, hint + 1), std::string::npos);
  EXPECT_GT(hint, silent.run.output.find(" MB) of movie data written.\n"));
  // The new line comes after the default line and before the audio line.
  const RateRun plain = runOn("rate-order", f);
  const std::string& out = plain.run.output;
  const std::size_t line = out.find(std::string(kEstimated) + "25.000000 frames per second.\n");
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_LT(out.find("Using default framerate of 24.5 frames per second.\n"), line);
  EXPECT_GT(out.find("Audio stream detected: Codec mp3"), line);
}

// Reading ahead from the start keyframe stops after a bounded number of
// chunks however small they are: a clock that only chunks past the bound
// would show is not asked.
TEST(FrameRateVote, ReadsAheadABoundedNumberOfChunks) {
  struct Case {
    std::string name;
    int tinyChunks;   // audio chunks of 4 bytes right after the start keyframe
    double expected;  // 0: the default stays
  };
  const Case cases[] = {
      {"rate-after-15000-tiny-chunks", 15000, 25.0},
      {"rate-after-25000-tiny-chunks", 25000, 0.0},
  };
  const Bytes stretch = interleaved({25.0, 14.0}).bytes();
  const Bytes frame = mp3Payload(417, 0x90);
  Bytes mp3Chunk = frame;
  mp3Chunk.insert(mp3Chunk.end(), frame.begin(), frame.end());
  for (const auto& c : cases) {
    // Audio before the start keyframe for the audio vote (which passes over
    // the chunk at the data start), then the tiny chunks, then video with
    // the audio of its time.
    ChunkFixture f;
    f.zeros(16);
    for (int i = 0; i < 6; ++i) f.chunk("01wb", mp3Chunk);
    f.chunk("00dc", realKey());
    for (int i = 0; i < c.tinyChunks; ++i) f.audio(4);
    f.raw(Bytes(stretch.begin() + 16, stretch.end()));
    const RateRun r = runOn(c.name, f);
    const std::string start = r.run.output.substr(0, 600);  // the progress lines are long
    ASSERT_EQ(r.run.status, 0) << c.name << start;
    if (c.expected == 0.0) {
      EXPECT_EQ(r.run.output.find(kEstimated), std::string::npos) << c.name << start;
      EXPECT_DOUBLE_EQ(r.probed, 24.5) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(r.announced, c.expected) << c.name << start;
      EXPECT_DOUBLE_EQ(r.probed, c.expected) << c.name;
    }
  }
}
