// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/aac_silence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

constexpr std::size_t kAacFrameSamples = 1024;

// Silent frames behind the first ADTS header of streams of several layouts
// and rates: ffmpeg decodes them without a word as digital silence, a
// frame's samples each; the raw frame of a stream without ADTS (its layout
// from the AudioSpecificConfig) is the same frame without the header.
TEST(AacSilence, DecodesAsSilenceForEveryLayout) {
  const struct {
    const char* name;
    const char* args;
    std::uint16_t channels;
    std::vector<std::uint8_t> config;  // AudioSpecificConfig of the stream, LC
  } streams[] = {
      {"mono-44k", "-ac 1 -ar 44100", 1, {0x12, 0x08}},
      {"stereo-48k", "-ac 2 -ar 48000", 2, {0x11, 0x90}},
      {"five-one-48k", "-channel_layout 5.1 -ac 6 -ar 48000", 6, {0x11, 0xB0}},
      {"three-32k", "-channel_layout 3.0 -ac 3 -ar 32000", 3, {0x12, 0x98}},
  };
  for (const auto& s : streams) {
    const std::string adts =
        cachedClip(std::string("aac-") + s.name + ".aac",
                   std::string("-f lavfi -i \"sine=frequency=440:duration=0.2\" -c:a aac -b:a 128k ") + s.args +
                       " -f adts");
    const Bytes source = readFileBytes(adts);
    ASSERT_GE(source.size(), kAdtsHeaderSize) << s.name;
    AudioFormat format;
    format.formatTag = kWaveFormatAac;
    format.channels = s.channels;
    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(makeAacSilentFrame(format, source.data(), static_cast<std::uint32_t>(source.size()), frame))
        << s.name;

    // Raw: the header's channel count disagrees, the config holds.
    AudioFormat raw = format;
    raw.channels = 1;
    raw.extra = s.config;
    const std::uint8_t payload[] = {0x21, 0x10, 0x05};
    std::vector<std::uint8_t> rawFrame;
    ASSERT_TRUE(makeAacSilentFrame(raw, payload, sizeof payload, rawFrame)) << s.name;
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + kAdtsHeaderSize, frame.end()), rawFrame) << s.name;

    constexpr int kFrames = 4;
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    const std::string path = saveScratch(std::string("silent-") + s.name + ".aac", stream);
    const std::string pcm = scratchPath(std::string("silent-") + s.name + ".pcm");
    const CommandResult run = runCommand("ffmpeg -v error -err_detect crccheck+bitstream+explode -f aac -i " +
                                         shellQuote(path) + " -f s16le -y " + shellQuote(pcm));
    EXPECT_EQ(run.status, 0) << s.name;
    EXPECT_EQ(run.output, "") << s.name;
    const Bytes samples = readFileBytes(pcm);
    EXPECT_EQ(samples.size(), std::size_t{kFrames} * kAacFrameSamples * 2 * s.channels) << s.name;
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::uint8_t b) { return b == 0; })) << s.name;
  }
}

// Streams the frame is not made for: HE-AAC by its config or its ADTS
// profile, and layouts without a channel configuration.
TEST(AacSilence, RefusesWhatItCannotFill) {
  AudioFormat he;
  he.formatTag = kWaveFormatAac;
  he.channels = 2;
  he.extra = {0x2B, 0x92, 0x08, 0x00};  // object type 5
  std::vector<std::uint8_t> frame;
  const std::uint8_t payload[] = {0x21, 0x10, 0x05};
  EXPECT_FALSE(makeAacSilentFrame(he, payload, sizeof payload, frame));
  const std::uint8_t mainProfile[] = {0xFF, 0xF1, 0x10, 0x80, 0x02, 0x1F, 0xFC, 0x21};  // profile 0: Main
  AudioFormat plain;
  plain.formatTag = kWaveFormatAac;
  plain.channels = 2;
  EXPECT_FALSE(makeAacSilentFrame(plain, mainProfile, sizeof mainProfile, frame));
  plain.channels = 7;
  EXPECT_FALSE(makeAacSilentFrame(plain, payload, sizeof payload, frame));
  EXPECT_TRUE(aacSilentRawFrame(0).empty());
}

}  // namespace
