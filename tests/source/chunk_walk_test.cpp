// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"
#include "source/chunk_walk.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/chunk_fixture.h"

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
  const std::optional<InputFile> input = openInput(saveScratch("walk.bin", f.bytes()));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(input);
  const ChunkScanner scanner(*input, kCodecDiv3, 16);
  struct Case {
    ChunkWalk::Order order;
    const char* met;  // kind, then + for a body that fits or - for one that does not
  };
  const Case cases[] = {
      {ChunkWalk::Order::Copied, "K+B+D+A+"},
      {ChunkWalk::Order::Tagged, "K-D+A+"},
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
