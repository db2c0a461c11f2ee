// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mp3_frame_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> chunkWithHeader(std::size_t length, std::size_t at, std::uint8_t b1, std::uint8_t b2) {
  std::vector<std::uint8_t> data(length, 0x11);
  data[at] = 0xFF;
  data[at + 1] = b1;
  data[at + 2] = b2;
  data[at + 3] = 0x44;
  return data;
}

}  // namespace

TEST(Mp3FrameHeader, ProbesTheFirstSync) {
  struct Case {
    std::size_t length;
    std::size_t at;  // where the header starts
    std::uint8_t b1, b2;
    bool found;
    std::int32_t bitrate, sampleRate;
  };
  const Case cases[] = {
      {33, 0, 0xFB, 0x90, true, 131072, 44100},
      // The last 32 bytes never begin a header.
      {32, 0, 0xFB, 0x90, false, 0, 0},
      {33, 1, 0xFB, 0x90, false, 0, 0},
      {100, 0, 0xFB, 0xF0, false, -1, 44100},
      {100, 0, 0xFB, 0x0C, false, 0, -1},
      {100, 0, 0xFB, 0x04, true, 0, 48000},
      {100, 0, 0xFB, 0xE4, true, 327680, 48000},
      // Other versions and layers at their own rates.
      {100, 0, 0xF3, 0x80, true, 65536, 22050},   // MPEG-2 Layer III 64 kbit/s
      {100, 0, 0xE3, 0x18, true, 8192, 8000},     // MPEG-2.5 Layer III 8 kbit/s
      {100, 0, 0xFD, 0xA4, true, 196608, 48000},  // MPEG-1 Layer II 192 kbit/s
      // FF E0 is a sync, but version 2.5 with the reserved layer reads nothing.
      {100, 0, 0xE0, 0xB8, false, -1, -1},
  };
  for (const auto& c : cases) {
    Mp3FrameHeader mp3;
    const auto data = chunkWithHeader(c.length, c.at, c.b1, c.b2);
    EXPECT_EQ(mp3.probe(data.data(), static_cast<std::uint32_t>(data.size())), c.found) << c.at << " " << int(c.b2);
    if (c.length > 32) {
      EXPECT_EQ(mp3.bitrate(), c.bitrate) << c.at << " " << int(c.b2);
      EXPECT_EQ(mp3.sampleRate(), c.sampleRate) << c.at << " " << int(c.b2);
    }
  }
}

TEST(Mp3FrameHeader, FirstSyncDecidesAndFailuresKeepEarlierValues) {
  Mp3FrameHeader mp3;
  // FF DF is no sync: the search goes on to the header after it.
  auto data = chunkWithHeader(200, 50, 0xFB, 0x94);
  data[10] = 0xFF;
  data[11] = 0xDF;
  EXPECT_TRUE(mp3.probe(data.data(), 200));
  EXPECT_EQ(mp3.bitrate(), 131072);
  EXPECT_EQ(mp3.sampleRate(), 48000);

  // No sync at all: false, and the earlier values stay.
  const std::vector<std::uint8_t> silence(200, 0x11);
  EXPECT_FALSE(mp3.probe(silence.data(), 200));
  EXPECT_EQ(mp3.bitrate(), 131072);
  EXPECT_EQ(mp3.sampleRate(), 48000);

  // An invalid first header ends the probe even with a valid one later.
  auto invalidFirst = chunkWithHeader(400, 100, 0xFB, 0x90);
  invalidFirst[0] = 0xFF;
  invalidFirst[1] = 0xFB;
  invalidFirst[2] = 0x9C;
  EXPECT_FALSE(mp3.probe(invalidFirst.data(), 400));
  EXPECT_EQ(mp3.sampleRate(), -1);
}
