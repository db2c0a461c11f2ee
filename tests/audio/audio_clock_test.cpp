// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ac3_streams.h"
#include "support/chunk_fixture.h"

namespace {

// 128 kbit/s (417 bytes), 128 kbit/s padded (418), 192 kbit/s (626) and
// 64 kbit/s (208) frames at 44100 Hz, in turn: a stream of varying bitrate.
Bytes variableStream(int frames) {
  const std::pair<std::uint8_t, std::uint32_t> kinds[] = {{0x90, 417}, {0x92, 418}, {0xB0, 626}, {0x50, 208}};
  Bytes stream;
  for (int i = 0; i < frames; ++i) {
    const auto& [byte2, bytes] = kinds[i % 4];
    const Bytes frame = mp3Payload(bytes, byte2);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

// Feeds `stream` in chunks of the given sizes, repeated until it runs out.
void feedInChunks(AudioClock& clock, const Bytes& stream, const std::vector<std::uint32_t>& sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::uint32_t size = std::min<std::uint32_t>(sizes[i % sizes.size()], stream.size() - at);
    clock.feed(stream.data() + at, size);
    at += size;
  }
}

AudioFormat mp3Format() {
  AudioFormat format;
  format.formatTag = kWaveFormatMpegLayer3;
  return format;
}

}  // namespace

TEST(AudioClock, CountsEveryFrameHoweverTheChunksCutTheStream) {
  const Bytes stream = variableStream(40);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> sizes;
  };
  const Case cases[] = {
      {"one chunk", {100000}},
      {"chunks of 1000 bytes", {1000}},
      {"headers cut after 1, 2 and 3 bytes", {418, 417 + 1, 625, 211, 419, 3}},
      {"chunks smaller than a header", {5000, 3, 1, 2}},
      {"frame by frame", {417, 418, 626, 208}},
  };
  for (const auto& c : cases) {
    AudioClock clock(mp3Format());
    feedInChunks(clock, stream, c.sizes);
    EXPECT_EQ(clock.frames(), 40u) << c.what;
    EXPECT_DOUBLE_EQ(clock.seconds(), 40 * 1152 / 44100.0) << c.what;
  }
}

TEST(AudioClock, FindsTheStreamAgainAfterJunkAndLoss) {
  // Junk with a chance sync before the first frame: only a header followed
  // by another one starts the count.
  Bytes junk = payload(300, 0x80);
  junk[100] = 0xFF;
  junk[101] = 0xFB;
  junk[102] = 0x90;
  const Bytes stream = variableStream(12);
  Bytes first = junk;
  first.insert(first.end(), stream.begin(), stream.end());

  AudioClock clock(mp3Format());
  clock.feed(first.data(), static_cast<std::uint32_t>(first.size()));
  EXPECT_EQ(clock.frames(), 12u);

  // A chunk lost: the next one begins 100 bytes into a frame.
  clock.lose();
  const Bytes more = variableStream(8);
  clock.feed(more.data() + 100, static_cast<std::uint32_t>(more.size() - 100));
  EXPECT_EQ(clock.frames(), 12u + 7u);

  // Frames at another sample rate belong to no stream of this one.
  const Bytes other = mp3Payload(384, 0x94);  // 128 kbit/s at 48000 Hz
  Bytes mixed;
  for (int i = 0; i < 4; ++i) mixed.insert(mixed.end(), other.begin(), other.end());
  clock.feed(mixed.data(), static_cast<std::uint32_t>(mixed.size()));
  EXPECT_EQ(clock.frames(), 19u);
}

// A header is taken as the stream's first only when the header after it is
// of the same stream: a lone frame at another sample rate just before the
// stream does not set the clock.
TEST(AudioClock, StartsOnlyOnAHeaderFollowedByOneOfItsStream) {
  Bytes data = mp3Payload(384, 0x94);  // 128 kbit/s at 48000 Hz
  const Bytes stream = variableStream(10);
  data.insert(data.end(), stream.begin(), stream.end());
  AudioClock clock(mp3Format());
  clock.feed(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(clock.frames(), 10u);
  EXPECT_DOUBLE_EQ(clock.seconds(), 10 * 1152 / 44100.0);
}

TEST(AudioClock, EachFormatPlaysForWhatItsFramesOrBytesSay) {
  const Bytes ac3 = ac3Stream(48000, 448, 2);  // 1792-byte frames
  const Bytes ac3At44 = ac3Stream(44100, 192, 2);
  Bytes mp2;
  for (int i = 0; i < 50; ++i) {
    Bytes frame(576, 0x80);  // MPEG-1 Layer II, 192 kbit/s at 48000 Hz
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xA4, frame[3] = 0x04;
    mp2.insert(mp2.end(), frame.begin(), frame.end());
  }
  const Bytes pcm(176400 * 2 + 1000, 0x11);
  AudioFormat pcmFormat;
  pcmFormat.formatTag = kWaveFormatPcm;
  pcmFormat.bytesPerSecond = 176400;
  AudioFormat aac;
  aac.formatTag = kWaveFormatAac;
  aac.bytesPerSecond = 16000;

  struct Case {
    const char* what;
    std::uint16_t formatTag;
    const AudioFormat* format;  // when the tag alone does not say enough
    const Bytes* stream;
    std::vector<std::uint32_t> sizes;
    std::uint64_t frames;
    double seconds;
  };
  const Case cases[] = {
      {"AC-3, a frame a chunk", kWaveFormatAc3, nullptr, &ac3, {1792}, ac3.size() / 1792, ac3.size() / 1792 * 0.032},
      {"AC-3, headers cut across chunks", kWaveFormatAc3, nullptr, &ac3, {1000, 5, 3, 2000}, ac3.size() / 1792,
       ac3.size() / 1792 * 0.032},
      {"AC-3 at 44100 Hz, frames of two lengths", kWaveFormatAc3, nullptr, &ac3At44, {4096}, 29,
       29 * 1536 / 44100.0},  // one second and the encoder's delay
      {"MP2", kWaveFormatMpeg, nullptr, &mp2, {1000}, 50, 50 * 0.024},
      {"PCM by its byte rate", kWaveFormatPcm, &pcmFormat, &pcm, {4410}, 0, 2.0 + 1000 / 176400.0},
      {"AAC tells no time from its bytes", kWaveFormatAac, &aac, &mp2, {1000}, 0, 0.0},
  };
  for (const auto& c : cases) {
    AudioFormat format;
    format.formatTag = c.formatTag;
    AudioClock clock(c.format != nullptr ? *c.format : format);
    feedInChunks(clock, *c.stream, c.sizes);
    EXPECT_EQ(clock.frames(), c.frames) << c.what;
    EXPECT_NEAR(clock.seconds(), c.seconds, 1e-9) << c.what;
  }
}
