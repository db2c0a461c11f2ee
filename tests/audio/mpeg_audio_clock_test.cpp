#include "audio/mpeg_audio_clock.h"

#include <gtest/gtest.h>

#include <vector>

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
void feedInChunks(MpegAudioClock& clock, const Bytes& stream, const std::vector<std::uint32_t>& sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::uint32_t size = std::min<std::uint32_t>(sizes[i % sizes.size()], stream.size() - at);
    clock.feed(stream.data() + at, size);
    at += size;
  }
}

}  // namespace

TEST(MpegAudioClock, CountsEveryFrameHoweverTheChunksCutTheStream) {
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
    MpegAudioClock clock;
    feedInChunks(clock, stream, c.sizes);
    EXPECT_EQ(clock.frames(), 40u) << c.what;
    EXPECT_DOUBLE_EQ(clock.seconds(), 40 * 1152 / 44100.0) << c.what;
  }
}

TEST(MpegAudioClock, FindsTheStreamAgainAfterJunkAndLoss) {
  // Junk with a chance sync before the first frame: only a header followed
  // by another one starts the count.
  Bytes junk = payload(300, 0x80);
  junk[100] = 0xFF;
  junk[101] = 0xFB;
  junk[102] = 0x90;
  const Bytes stream = variableStream(12);
  Bytes first = junk;
  first.insert(first.end(), stream.begin(), stream.end());

  MpegAudioClock clock;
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
TEST(MpegAudioClock, StartsOnlyOnAHeaderFollowedByOneOfItsStream) {
  Bytes data = mp3Payload(384, 0x94);  // 128 kbit/s at 48000 Hz
  const Bytes stream = variableStream(10);
  data.insert(data.end(), stream.begin(), stream.end());
  MpegAudioClock clock;
  clock.feed(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(clock.frames(), 10u);
  EXPECT_DOUBLE_EQ(clock.seconds(), 10 * 1152 / 44100.0);
}
