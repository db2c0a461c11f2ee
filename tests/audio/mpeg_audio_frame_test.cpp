// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mpeg_audio_frame.h"

#include <gtest/gtest.h>

TEST(MpegAudioFrame, DecodesLengthAndPlayingTime) {
  struct Case {
    const char* what;
    std::uint8_t b1, b2, b3;
    bool valid;
    // Here kbps stands for thousands of bits, so 128 must decode to 128000, not the 131072 that
    // Mp3FrameHeader reports for the same header.
    std::uint32_t bytes, samples, sampleRate, kbps;
    std::uint16_t channels;
  };
  const Case cases[] = {
      {"MPEG-1 Layer III 128k 44100", 0xFB, 0x90, 0x44, true, 417, 1152, 44100, 128, 2},
      {"the same, padded", 0xFB, 0x92, 0x44, true, 418, 1152, 44100, 128, 2},
      {"MPEG-1 Layer III 320k 48000", 0xFA, 0xE4, 0x44, true, 960, 1152, 48000, 320, 2},
      {"MPEG-1 Layer III 32k 32000 mono", 0xFB, 0x18, 0xC4, true, 144, 1152, 32000, 32, 1},
      {"MPEG-2 Layer III 64k 22050 mono", 0xF3, 0x80, 0xC0, true, 208, 576, 22050, 64, 1},
      {"MPEG-2.5 Layer III 8k 8000", 0xE3, 0x18, 0x44, true, 72, 576, 8000, 8, 2},
      {"MPEG-1 Layer II 192k 48000", 0xFD, 0xA4, 0x04, true, 576, 1152, 48000, 192, 2},
      {"MPEG-2 Layer II 160k 24000", 0xF5, 0xE4, 0x04, true, 960, 1152, 24000, 160, 2},
      {"MPEG-1 Layer I 384k 44100", 0xFF, 0xC0, 0x44, true, 416, 384, 44100, 384, 2},
      {"free format", 0xFB, 0x00, 0x44, false, 0, 0, 0, 0, 0},
      {"bitrate index 15", 0xFB, 0xF0, 0x44, false, 0, 0, 0, 0, 0},
      {"reserved sample rate", 0xFB, 0x9C, 0x44, false, 0, 0, 0, 0, 0},
      {"reserved version", 0xEB, 0x90, 0x44, false, 0, 0, 0, 0, 0},
      {"reserved layer", 0xF9, 0x90, 0x44, false, 0, 0, 0, 0, 0},
      {"no sync", 0xDB, 0x90, 0x44, false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::uint8_t header[4] = {0xFF, c.b1, c.b2, c.b3};
    MpegAudioFrame frame;
    // A wrong verdict ends the whole test, because the fields compared below mean nothing without
    // a decoded frame.
    ASSERT_EQ(decodeMpegAudioFrame(header, frame), c.valid) << c.what;
    // The zeros in the rejected rows only fill the struct; what a failed decode leaves in the
    // frame is not checked.
    if (!c.valid) continue;
    EXPECT_EQ(frame.bytes, c.bytes) << c.what;
    EXPECT_EQ(frame.samples, c.samples) << c.what;
    EXPECT_EQ(frame.sampleRate, c.sampleRate) << c.what;
    EXPECT_EQ(frame.bitsPerSecond, c.kbps * 1000) << c.what;
    EXPECT_EQ(frame.channels, c.channels) << c.what;
  }
}
