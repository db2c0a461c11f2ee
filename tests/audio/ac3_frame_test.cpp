// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/ac3_frame.h"

#include <gtest/gtest.h>

#include "audio/audio_frame.h"
#include "support/ac3_streams.h"

namespace {

// Frame lengths in 16-bit words by bitrate, as the AC-3 standard tables
// them: at 32000 Hz, at 44100 Hz (even and odd frmsizecod), at 48000 Hz.
struct SizeRow {
  std::uint32_t kbps, words32, words44Even, words44Odd, words48;
};
const SizeRow kFrameSizes[] = {
    {32, 96, 69, 70, 64},        {40, 120, 87, 88, 80},       {48, 144, 104, 105, 96},
    {56, 168, 121, 122, 112},    {64, 192, 139, 140, 128},    {80, 240, 174, 175, 160},
    {96, 288, 208, 209, 192},    {112, 336, 243, 244, 224},   {128, 384, 278, 279, 256},
    {160, 480, 348, 349, 320},   {192, 576, 417, 418, 384},   {224, 672, 487, 488, 448},
    {256, 768, 557, 558, 512},   {320, 960, 696, 697, 640},   {384, 1152, 835, 836, 768},
    {448, 1344, 975, 976, 896},  {512, 1536, 1114, 1115, 1024}, {576, 1728, 1253, 1254, 1152},
    {640, 1920, 1393, 1394, 1280},
};

// A header with the given codes: sync, a CRC left 0, fscod/frmsizecod,
// bsid 8 with bsmod 0, then `acmodByte` (acmod and the fields after it).
std::vector<std::uint8_t> header(std::uint8_t fscod, std::uint8_t frmsizecod, std::uint8_t bsid = 8,
                                 std::uint8_t acmodByte = 0x44) {
  return {0x0B, 0x77, 0, 0, static_cast<std::uint8_t>(fscod << 6 | frmsizecod), static_cast<std::uint8_t>(bsid << 3),
          acmodByte, 0};
}

}  // namespace

TEST(Ac3Frame, EveryFscodAndFrmsizecodGivesTheStandardLength) {
  for (std::uint8_t code = 0; code < kAc3FrameSizeCodes; ++code) {
    const SizeRow& row = kFrameSizes[code / 2];
    const struct {
      std::uint8_t fscod;
      std::uint32_t sampleRate, words;
    } rates[] = {{0, 48000, row.words48}, {1, 44100, code % 2 ? row.words44Odd : row.words44Even}, {2, 32000, row.words32}};
    for (const auto& rate : rates) {
      Ac3Frame frame;
      ASSERT_TRUE(decodeAc3FrameHeader(header(rate.fscod, code).data(), frame)) << int(code);
      EXPECT_EQ(frame.bytes, rate.words * 2) << "frmsizecod " << int(code) << " at " << rate.sampleRate;
      EXPECT_EQ(frame.sampleRate, rate.sampleRate);
      EXPECT_EQ(frame.bitsPerSecond, row.kbps * 1000);
    }
  }
}

TEST(Ac3Frame, RefusesWhatNoAc3DecoderReads) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool valid;
  };
  const Case cases[] = {
      {"bsid 8", header(0, 30, 8), true},
      {"bsid 6 (Annex D)", header(0, 30, 6), true},
      {"bsid 9", header(0, 30, 9), false},
      {"bsid 16 (E-AC-3)", header(0, 30, 16), false},
      {"fscod 3 (reserved)", header(3, 30), false},
      {"frmsizecod 38", header(0, 38), false},
      {"no sync word", {0x0B, 0x78, 0, 0, 30, 0x40, 0x44, 0}, false},
  };
  for (const auto& c : cases) {
    Ac3Frame frame;
    EXPECT_EQ(decodeAc3FrameHeader(c.bytes.data(), frame), c.valid) << c.what;
  }
}

TEST(Ac3Frame, ChannelsFromAcmodAndTheLfeBit) {
  struct Case {
    std::uint8_t acmodByte;  // acmod in bits 7..5, then cmixlev, surmixlev, dsurmod as present, then lfeon
    std::uint16_t channels;
  };
  const Case cases[] = {
      {0x20, 1},  // 1/0
      {0x30, 2},  // 1/0 and LFE right after acmod
      {0x40, 2},  // 2/0, dsurmod, no LFE
      {0x44, 3},  // 2/0, dsurmod, LFE
      {0x00, 2},  // 1+1
      {0xE0, 5},  // 3/2 with cmixlev and surmixlev
      {0xE1, 6},  // 3/2 and LFE (5.1)
      {0xC4, 5},  // 2/2: surmixlev, then LFE
      {0xC2, 4},  // 2/2 without LFE: the bit after lfeon is not it
  };
  for (const auto& c : cases) {
    Ac3Frame frame;
    ASSERT_TRUE(decodeAc3FrameHeader(header(0, 30, 8, c.acmodByte).data(), frame));
    EXPECT_EQ(frame.channels, c.channels) << std::hex << int(c.acmodByte);
  }
}

TEST(Ac3Frame, RealStreamsStepFrameByFrameAndPassTheirCrc) {
  struct Case {
    int sampleRate, kbps, channels;
  };
  const Case cases[] = {{48000, 448, 2}, {44100, 384, 6}, {32000, 96, 1}};
  for (const auto& c : cases) {
    const Bytes stream = ac3Stream(c.sampleRate, c.kbps, c.channels);
    std::size_t at = 0;
    int frames = 0;
    while (at + kAc3HeaderSize <= stream.size()) {
      AudioFrame frame;
      ASSERT_EQ(kAc3Frames.read(stream.data() + at, static_cast<std::uint32_t>(stream.size() - at),
                               true, frame),
                FrameRead::Frame)
          << c.sampleRate << " frame " << frames;
      EXPECT_EQ(frame.sampleRate, static_cast<std::uint32_t>(c.sampleRate));
      EXPECT_EQ(frame.bitsPerSecond, static_cast<std::uint32_t>(c.kbps * 1000));
      EXPECT_EQ(frame.channels, c.channels);
      at += frame.bytes;
      ++frames;
    }
    EXPECT_EQ(at, stream.size()) << "the frames end where the stream does";
    EXPECT_GT(frames, 20);
  }
}

TEST(Ac3Frame, TheFirstCrcCoversFiveEighthsOfTheFrame) {
  const Bytes stream = ac3Stream(48000, 448, 2);
  Ac3Frame frame;
  ASSERT_TRUE(decodeAc3FrameHeader(stream.data(), frame));
  ASSERT_EQ(frame.bytes, 1792u);
  ASSERT_EQ(ac3Crc1Span(frame), 1120u);
  EXPECT_TRUE(ac3Crc1Holds(stream.data(), frame));
  struct Case {
    std::size_t at;  // the byte changed
    bool holds;
  };
  const Case cases[] = {{2, false}, {7, false}, {600, false}, {1119, false}, {1120, true}, {1791, true}};
  for (const auto& c : cases) {
    Bytes changed(stream.begin(), stream.begin() + 1792);
    changed[c.at] ^= 0x10;
    EXPECT_EQ(ac3Crc1Holds(changed.data(), frame), c.holds) << c.at;
    AudioFrame read;
    EXPECT_EQ(kAc3Frames.read(changed.data(), 1792, true, read) == FrameRead::Frame, c.holds)
        << c.at;
  }
  // A frame cut before the end of what the CRC covers cannot be judged yet;
  // its header alone still reads.
  AudioFrame read;
  EXPECT_EQ(kAc3Frames.read(stream.data(), 1119, true, read), FrameRead::Short);
  EXPECT_EQ(kAc3Frames.read(stream.data(), 1119, false, read), FrameRead::Frame);
  EXPECT_EQ(kAc3Frames.read(stream.data(), 1, true, read), FrameRead::Short);
  EXPECT_EQ(kAc3Frames.read(stream.data() + 1, 1, true, read), FrameRead::NotFrame);
}
