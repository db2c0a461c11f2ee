// SPDX-License-Identifier: GPL-2.0-or-later
// PCM inferred from the sound beside each video frame and the smoothness of
// its samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/headerless_audio.h"

namespace {

// `seconds` of 16-bit PCM in chunks of 4096 bytes beside `frameRate` video
// frames a second: a sine, or bytes without order.
AudioSpan span(std::uint32_t rate, std::uint16_t channels, double frameRate, bool sine) {
  AudioSpan s;
  const double seconds = 10;
  const std::uint64_t bytes = static_cast<std::uint64_t>(rate * channels * 2 * seconds);
  std::uint32_t noise = 12345;
  for (std::size_t c = 0; c < 8; ++c) {
    std::vector<std::uint8_t> chunk;
    for (std::size_t i = 0; i < 4096 / 2; ++i) {
      const std::size_t sample = (c * 2048 + i) / channels;
      noise = noise * 1103515245u + 12345u;
      const auto value = static_cast<std::int16_t>(sine ? 8000 * std::sin(sample * 2 * M_PI * 440 / rate)
                                                        : static_cast<std::int16_t>(noise >> 16));
      chunk.push_back(static_cast<std::uint8_t>(value & 0xFF));
      chunk.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    s.chunks.push_back(chunk);
  }
  s.audioBytes = bytes;
  s.audioChunks = static_cast<std::uint32_t>(bytes / 4096);
  s.videoFrames = static_cast<std::uint32_t>(frameRate * seconds);
  return s;
}

}  // namespace

TEST(HeaderlessAudio, PcmByBytesPerFrameAndSmoothness) {
  struct Case {
    std::string name;
    AudioSpan span;
    double givenRate;
    std::uint32_t rate;  // 0: none inferred
    std::uint16_t channels;
  };
  const Case cases[] = {
      {"stereo 48k at 25", span(48000, 2, 25, true), 0, 48000, 2},
      {"stereo 44.1k at 23.976", span(44100, 2, 23.976, true), 0, 44100, 2},
      // Also stereo at 50 frames a second: the film rate is taken.
      {"mono 44.1k at 25", span(44100, 1, 25, true), 0, 44100, 1},
      {"mono 48k at 29.97", span(48000, 1, 29.97, true), 0, 48000, 1},
      {"given rate", span(48000, 2, 50, true), 50, 48000, 2},
      {"bytes without order", span(48000, 2, 25, false), 0, 0, 0},
      {"no standard rate fits", span(48000, 2, 20, true), 0, 0, 0},
      {"off the given rate", span(48000, 2, 25, true), 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AudioFormat> found = inferPcm(c.span, c.givenRate);
    ASSERT_EQ(found.has_value(), c.rate != 0);
    if (!found) continue;
    EXPECT_EQ(found->sampleRate, c.rate);
    EXPECT_EQ(found->channels, c.channels);
    EXPECT_EQ(found->blockAlign, 2 * c.channels);
    EXPECT_EQ(found->bytesPerSecond, c.rate * 2 * c.channels);
    EXPECT_EQ(found->name, "pcm");
  }
}
