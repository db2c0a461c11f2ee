// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/silence_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "audio/audio_codec_table.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

// Tests the silent audio SilenceFrames makes for a stream: frames that repeat an MPEG stream's own
// header, silent samples for PCM, nothing for the AC-3 and AAC cases. For MPEG, the tests build an
// AudioFormat, pass learn() a chunk that holds a frame header, and take frames from next() once
// ready() is true; PCM is ready without learning. The last test is separate and checks
// previewChunkSeconds, which turns a chunk's length into time from the format's clock fields.
AudioFormat mpegFormat(std::uint16_t tag, std::uint32_t sampleRate, std::uint16_t channels) {
  AudioFormat format;
  format.formatTag = tag;
  format.sampleRate = sampleRate;
  format.channels = channels;
  return format;
}

// A chunk of the stream: junk, then a frame whose header asks for a CRC and
// padding, which the silent frames must not copy.
Bytes chunkWithFrame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  // The 0x11 filler contains no 0xFF, so the only possible sync is at offset 3. The largest frame
  // used, 576 bytes, would end at 579 and still fits in the 700.
  Bytes chunk(700, 0x11);
  chunk[3] = 0xFF;
  // A cleared low bit means a CRC follows, so 0xFB goes in as 0xFA, and the silent frame must
  // still come out as 0xFB.
  chunk[4] = static_cast<std::uint8_t>(b1 & 0xFE);
  chunk[5] = static_cast<std::uint8_t>(b2 | 0x02);
  chunk[6] = b3;
  return chunk;
}

}  // namespace

TEST(SilenceFrames, MpegFramesCarryTheStreamHeaderAndKeepItsByteRate) {
  struct Case {
    const char* name;
    std::uint16_t tag;
    std::uint32_t sampleRate;
    std::uint16_t channels;
    std::uint8_t b1, b2, b3;
    double meanBytes;  // of a frame at the stream's bitrate
  };
  const Case cases[] = {
      {"MPEG-1 Layer III 128 kbit/s 44100 Hz", kWaveFormatMpegLayer3, 44100, 2, 0xFB, 0x90, 0x44, 144.0 * 128000 / 44100},
      {"MPEG-1 Layer III 128 kbit/s 48000 Hz", kWaveFormatMpegLayer3, 48000, 2, 0xFB, 0x94, 0x44, 384.0},
      {"MPEG-2 Layer III 64 kbit/s 22050 Hz mono", kWaveFormatMpegLayer3, 22050, 1, 0xF3, 0x80, 0xC4, 72.0 * 64000 / 22050},
      {"MPEG-1 Layer II 192 kbit/s 48000 Hz", kWaveFormatMpeg, 48000, 2, 0xFD, 0xA4, 0x04, 576.0},
  };
  constexpr int kFrames = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilenceFrames silence(mpegFormat(c.tag, c.sampleRate, c.channels));
    EXPECT_FALSE(silence.ready());
    const Bytes chunk = chunkWithFrame(c.b1, c.b2, c.b3);
    silence.learn(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    ASSERT_TRUE(silence.ready());
    std::size_t total = 0;
    std::vector<std::uint8_t> frame;  // reused, as a long fill does
    for (int i = 0; i < kFrames; ++i) {
      silence.next(frame);
      ASSERT_GE(frame.size(), 4u);
      EXPECT_EQ(frame[0], 0xFF);
      EXPECT_EQ(frame[1], c.b1);  // no CRC
      // The padding bit is masked out because it may change from one frame to the next.
      EXPECT_EQ(frame[2] & ~0x02, c.b2);
      EXPECT_EQ(frame[3], c.b3);
      EXPECT_EQ(std::accumulate(frame.begin() + 4, frame.end(), 0), 0);
      total += frame.size();
    }
    // A 128 kbit/s frame at 44100 Hz averages 417.96 bytes, so 417 and 418 byte frames have to
    // alternate in the right ratio. A constant 417 would end 959 bytes short after 1000 frames.
    EXPECT_NEAR(static_cast<double>(total), c.meanBytes * kFrames, 1.0);
  }
}

TEST(SilenceFrames, LearnsOnlyAFrameOfTheStreamsFormat) {
  // A 48000 Hz frame in a stream said to be at 44100 Hz, and no frame at all.
  SilenceFrames silence(mpegFormat(kWaveFormatMpegLayer3, 44100, 2));
  const Bytes other = chunkWithFrame(0xFB, 0x94, 0x44);
  silence.learn(other.data(), static_cast<std::uint32_t>(other.size()));
  const Bytes none(700, 0x11);
  // Both chunks go to the same object, so the one check below fails if either of them was
  // accepted.
  silence.learn(none.data(), static_cast<std::uint32_t>(none.size()));
  EXPECT_FALSE(silence.ready());
}

TEST(SilenceFrames, PcmIsFilledWithSilentSamplesOtherFormatsNotAtAll) {
  struct Case {
    std::uint16_t tag;
    std::uint16_t bitsPerSample;
    std::uint16_t blockAlign;
    bool ready;
    std::size_t bytes;
    std::uint8_t value;
  };
  // A PCM block holds 441 sample frames, 10 ms at 44100 Hz, which makes 441 * 4 = 1764 bytes at a
  // block align of 4. Eight-bit PCM is unsigned, so its silence is the midpoint 0x80 and not 0.
  const Case cases[] = {
      {kWaveFormatPcm, 16, 4, true, 441 * 4, 0x00},
      {kWaveFormatPcm, 8, 1, true, 441, 0x80},
      {kWaveFormatAc3, 0, 1792, false, 0, 0},
      {kWaveFormatAac, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    AudioFormat format = mpegFormat(c.tag, 44100, 2);
    format.bitsPerSample = c.bitsPerSample;
    format.blockAlign = c.blockAlign;
    format.bytesPerSecond = 44100u * c.blockAlign;
    SilenceFrames silence(format);
    ASSERT_EQ(silence.ready(), c.ready);
    if (!c.ready) continue;
    std::vector<std::uint8_t> block;
    silence.next(block);
    EXPECT_EQ(block.size(), c.bytes);
    EXPECT_EQ(std::count(block.begin(), block.end(), c.value), static_cast<long>(c.bytes));
  }
}

TEST(SilenceFrames, DecodesAsSilenceWithoutErrors) {
  SilenceFrames silence(mpegFormat(kWaveFormatMpegLayer3, 44100, 2));
  const Bytes chunk = chunkWithFrame(0xFB, 0x90, 0x44);
  silence.learn(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
  Bytes stream;
  for (int i = 0; i < 100; ++i) {
    std::vector<std::uint8_t> frame;
    silence.next(frame);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  const std::string path = saveScratch("silence.mp3", stream);
  // ffmpeg logs to stderr, hence the 2>&1, and volumedetect prints its result at info level, so a
  // quieter -v would leave nothing to match. The pattern 'rror' catches both "Error" and "error".
  const CommandResult r =
      runCommand("ffmpeg -v info -nostats -i " + shellQuote(path) + " -af volumedetect -f null - 2>&1 | grep -E 'max_volume|rror'");
  EXPECT_TRUE(contains(r.output, "max_volume: -91.0 dB") || contains(r.output, "max_volume: -inf dB")) << r.output;
  EXPECT_FALSE(contains(r.output, "rror")) << r.output;
}

TEST(SilenceFrames, ChunkTimeFollowsTheStreamHeadersClock) {
  struct Case {
    const char* name;
    std::uint32_t scale, rate, sampleSize;
    std::uint16_t blockAlign;
    std::uint32_t length;
    double seconds;
  };
  // A chunk should last its number of blocks, rounded up, times scale / rate. For PCM, 1764 / 4 =
  // 441 blocks at 4 / 176400 s make 0.01 s; the variable-bitrate chunk of 418 bytes counts as one
  // whole block of 1152. A rate of 0 has to give 0 seconds and not a division by zero.
  const Case cases[] = {
      {"constant-bitrate MP3: bytes", 1, 16000, 0, 1, 418, 418.0 / 16000},
      {"variable-bitrate MP3: a frame a chunk", 1152, 44100, 0, 1152, 418, 1152.0 / 44100},
      {"PCM: samples", 4, 176400, 4, 4, 1764, 0.01},
      {"no rate", 1, 0, 0, 1, 418, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFormat format;
    format.scale = c.scale;
    format.rate = c.rate;
    format.sampleSize = c.sampleSize;
    format.blockAlign = c.blockAlign;
    EXPECT_NEAR(previewChunkSeconds(format, c.length), c.seconds, 1e-9);
  }
}
