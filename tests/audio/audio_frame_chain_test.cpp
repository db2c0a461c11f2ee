// SPDX-License-Identifier: GPL-2.0-or-later
// The chain test over chance sync words: a false frame that reaches into the
// real stream must not hide the real frames it overlaps.
#include "audio/audio_frame_chain.h"

#include <gtest/gtest.h>

#include "support/chunk_fixture.h"

TEST(AudioFrameChain, FalseFrameOverlappingTheRealOnesIsPassedOver) {
  // A chance MPEG header 100 bytes before the stream claims a 417-byte
  // frame that ends inside the stream's first frame, where nothing follows.
  const Bytes chance = mp3Frames(1, 417, 0x90);
  const Bytes stream = mp3Frames(kChainFrames, 626, 0xB0);
  struct Case {
    const char* name;
    std::size_t streamFrames;
    bool holds;
  } const cases[] = {
      {"a whole chain behind the false frame", kChainFrames, true},
      {"one frame short of a chain", kChainFrames - 1, false},
  };
  for (const Case& c : cases) {
    Bytes bytes(chance.begin(), chance.begin() + 100);
    bytes.insert(bytes.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(c.streamFrames * 626));
    AudioFrameChain chain(kMpegAudioFrames);
    chain.feed(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(chain.holds(), c.holds) << c.name;
    if (c.holds) {
      EXPECT_EQ(chain.stream().bitsPerSecond, 192000u) << c.name;
    }
  }
}
