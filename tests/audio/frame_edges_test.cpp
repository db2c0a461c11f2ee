// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/frame_edges.h"

#include <gtest/gtest.h>

#include "support/ac3_streams.h"
#include "support/chunk_fixture.h"

namespace {

// A stream cut into a chunk anywhere: where its first whole frame begins,
// where its last whole frame ends and what the frame begun after that
// still needs (or how many bytes of its header the chunk's end cut).
TEST(FrameEdges, ChunksCutAnywhere) {
  const Bytes ac3 = ac3Stream(48000, 192, 2, false, 1);  // frames of 768 bytes
  const Bytes mp3 = mp3Frames(8);                         // frames of 417 bytes
  ASSERT_GT(ac3.size(), 4000u);
  const struct {
    const char* name;
    const FramedAudioSyntax* syntax;
    const Bytes* stream;
    std::uint32_t at, length;
    std::uint32_t first, wholeEnd, owed, cutHeader;
  } cases[] = {
      {"ac3 on a frame", &kAc3Frames, &ac3, 0, 1001, 0, 768, 535, 0},
      {"ac3 mid-frame", &kAc3Frames, &ac3, 100, 1001, 668, 668, 435, 0},
      {"ac3 whole frames", &kAc3Frames, &ac3, 768, 1536, 0, 1536, 0, 0},
      {"ac3 header cut", &kAc3Frames, &ac3, 0, 1539, 0, 1536, 0, 3},
      {"ac3 inside one frame", &kAc3Frames, &ac3, 5, 700, 700, 700, 0, 0},
      {"mp3 on a frame", &kMpegAudioFrames, &mp3, 0, 1000, 0, 834, 251, 0},
      {"mp3 mid-frame", &kMpegAudioFrames, &mp3, 200, 1000, 217, 634, 417 - (1000 - 634), 0},
      {"mp3 header cut", &kMpegAudioFrames, &mp3, 0, 836, 0, 834, 0, 2},
  };
  for (const auto& c : cases) {
    const std::uint8_t* data = c.stream->data() + c.at;
    ASSERT_LE(c.at + c.length, c.stream->size()) << c.name;
    const std::uint32_t first = firstFrameStart(*c.syntax, data, c.length);
    EXPECT_EQ(first, c.first) << c.name;
    const FrameEdges edges = frameEdges(*c.syntax, data, c.length, first);
    EXPECT_EQ(edges.wholeEnd, c.wholeEnd) << c.name;
    EXPECT_EQ(edges.owed, c.owed) << c.name;
    EXPECT_EQ(edges.cutHeader, c.cutHeader) << c.name;
    const std::uint8_t* next = data + c.length;
    const std::uint32_t rest = static_cast<std::uint32_t>(c.stream->size() - c.at - c.length);
    if (edges.owed > 0) {
      // The next chunk goes on with that frame only where it ends there.
      EXPECT_TRUE(continuesFrame(*c.syntax, next, rest, edges.owed)) << c.name;
      EXPECT_FALSE(continuesFrame(*c.syntax, next, rest, edges.owed - 1)) << c.name;
    }
    if (edges.cutHeader > 0) {
      const std::uint32_t frameBytes = c.syntax == &kAc3Frames ? 768 : 417;
      EXPECT_EQ(owedAfterCutHeader(*c.syntax, data + edges.wholeEnd, edges.cutHeader, next, rest),
                frameBytes - edges.cutHeader)
          << c.name;
    }
  }
}

// Bytes that hold no frame: none begins in them, and after a header cut
// short no frame reads on.
TEST(FrameEdges, NoFrameInZeros) {
  const Bytes zeros(2000, 0);
  EXPECT_EQ(firstFrameStart(kAc3Frames, zeros.data(), 2000), 2000u);
  EXPECT_EQ(firstFrameStart(kMpegAudioFrames, zeros.data(), 2000), 2000u);
  const Bytes ac3 = ac3Stream(48000, 192, 2, false, 1);
  EXPECT_EQ(owedAfterCutHeader(kAc3Frames, zeros.data(), 3, ac3.data(), 100), 0u);
}

}  // namespace
