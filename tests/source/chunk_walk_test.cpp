// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"
#include "source/chunk_walk.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "support/chunk_fixture.h"
#include "run/run_report.h"

namespace {

char letter(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::Keyframe: return 'K';
    case ChunkKind::DeltaFrame: return 'D';
    case ChunkKind::Audio: return 'A';
    case ChunkKind::Boundary: return 'B';
    default: return '?';
  }
}

}  // namespace

// The kinds a walk meets, in order, with whether each body fits: padding
// counts as a chunk of its own in the copy's order and bounds the chunk
// before it; in the tag order it is not seen, and the chunk before it runs
// on to the next tag. Both end at an idx1 that no segment follows.
TEST(ChunkWalk, MeetsTheChunksInEitherOrderAndEndsAtTheIndex) {
  ChunkFixture f;
  f.zeros(16).key(40).chunk("JUNK", Bytes(24, 0)).delta(30).audio(20).chunk("idx1", payload(32, 0)).key(40);
  testing::internal::CaptureStdout();
  const std::optional<InputFile> input = openInput(saveScratch("walk.bin", f.bytes()), runReport());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(input);
  const ChunkScanner scanner(*input, kCodecDiv3, 16);
  struct Case {
    ChunkWalk::Order order;
    const char* met;  // kind, then + for a body that fits or - for one that does not
  };
  const Case cases[] = {
      {ChunkWalk::Order::BySize, "K+B+D+A+"},
      {ChunkWalk::Order::ByTag, "K-D+A+"},
  };
  for (const Case& c : cases) {
    ChunkWalk walk(scanner, 0, c.order);
    std::string met;
    while (walk.next()) {
      met += letter(walk.kind());
      met += walk.read().sizeFits ? '+' : '-';
    }
    EXPECT_EQ(met, c.met);
    EXPECT_FALSE(walk.next()) << "an ended walk stays ended";
  }
}

namespace {

// The kinds and fits a walk in the copy's order meets in `f`.
std::string walked(const ChunkFixture& f, const std::string& name) {
  testing::internal::CaptureStdout();
  const std::optional<InputFile> input = openInput(saveScratch(name, f.bytes()), runReport());
  testing::internal::GetCapturedStdout();
  if (!input) return "no input";
  const ChunkScanner scanner(*input, kCodecDiv3, 16);
  ChunkWalk walk(scanner, 0, ChunkWalk::Order::BySize);
  std::string met;
  while (walk.next()) {
    met += letter(walk.kind());
    met += walk.read().sizeFits ? '+' : '-';
  }
  return met;
}

// `size` bytes of payload beginning with `first` that hold `tag` with a
// plausible size field after it at `at`.
Bytes payloadHolding(std::uint32_t size, std::uint8_t first, const std::string& tag, std::uint32_t at) {
  Bytes bytes = payload(size, first);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(tag[i]);
  putLe32(bytes, at + 4, 40);
  bytes[at + 8] = 5;  // a keyframe's first byte, should it be read as one
  return bytes;
}

}  // namespace

// Tag-like bytes inside a payload whose declared size reaches the next tag
// are data: the chunk is whole and the walk goes on from where it ends, at
// any place in the payload, with the pad byte or within the size slack.
// A declared size that reaches no tag is judged by the scan as before.
TEST(ChunkWalk, TagsInsideASoundPayloadAreData) {
  std::mt19937 random(20270103);
  const char* const tags[] = {"00dc", "01wb", "00pc", "idx1"};
  for (const char* tag : tags) {
    for (int trial = 0; trial < 8; ++trial) {
      const std::uint32_t size = 301 + 2 * static_cast<std::uint32_t>(random() % 200);  // odd: padded
      const std::uint32_t at = static_cast<std::uint32_t>(random() % (size - 12));
      SCOPED_TRACE(std::string(tag) + " at " + std::to_string(at) + " of " + std::to_string(size));
      ChunkFixture padded;
      padded.zeros(16).key(40).chunk("00dc", payloadHolding(size, 0x40, tag, at), 1).audio(20).key(40);
      EXPECT_EQ(walked(padded, "false-tag-padded.bin"), "K+D+A+K+");
      ChunkFixture slack;
      slack.zeros(16).key(40).chunk("01wb", payloadHolding(size + 1, 0xFF, tag, at), 2).delta(30).key(40);
      EXPECT_EQ(walked(slack, "false-tag-slack.bin"), "K+A+D+K+");
    }
  }
  // The declared size falls 100 bytes short (a damaged size field): the
  // scan finds the false tag and the chunk does not fit.
  ChunkFixture damaged;
  damaged.zeros(16).key(40).chunkDeclared("00dc", payloadHolding(400, 0x40, "01wb", 200), 300).key(40);
  const std::string met = walked(damaged, "false-tag-damaged.bin");
  EXPECT_EQ(met.substr(0, 4), "K+D-") << met;
}
