#include "audio/mpeg_audio_frame.h"

#include <gtest/gtest.h>

TEST(MpegAudioFrame, DecodesLengthAndPlayingTime) {
  struct Case {
    const char* what;
    std::uint8_t b1, b2;
    bool valid;
    std::uint32_t bytes, samples, sampleRate;
  };
  const Case cases[] = {
      {"MPEG-1 Layer III 128k 44100", 0xFB, 0x90, true, 417, 1152, 44100},
      {"the same, padded", 0xFB, 0x92, true, 418, 1152, 44100},
      {"MPEG-1 Layer III 320k 48000", 0xFA, 0xE4, true, 960, 1152, 48000},
      {"MPEG-1 Layer III 32k 32000", 0xFB, 0x18, true, 144, 1152, 32000},
      {"MPEG-2 Layer III 64k 22050", 0xF3, 0x80, true, 208, 576, 22050},
      {"MPEG-2.5 Layer III 8k 8000", 0xE3, 0x18, true, 72, 576, 8000},
      {"MPEG-1 Layer II 192k 48000", 0xFD, 0xA4, true, 576, 1152, 48000},
      {"MPEG-1 Layer I 384k 44100", 0xFF, 0xC0, true, 416, 384, 44100},
      {"free format", 0xFB, 0x00, false, 0, 0, 0},
      {"bitrate index 15", 0xFB, 0xF0, false, 0, 0, 0},
      {"reserved sample rate", 0xFB, 0x9C, false, 0, 0, 0},
      {"reserved version", 0xEB, 0x90, false, 0, 0, 0},
      {"reserved layer", 0xF9, 0x90, false, 0, 0, 0},
      {"no sync", 0xDB, 0x90, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::uint8_t header[4] = {0xFF, c.b1, c.b2, 0x44};
    MpegAudioFrame frame;
    ASSERT_EQ(decodeMpegAudioFrame(header, frame), c.valid) << c.what;
    if (!c.valid) continue;
    EXPECT_EQ(frame.bytes, c.bytes) << c.what;
    EXPECT_EQ(frame.samples, c.samples) << c.what;
    EXPECT_EQ(frame.sampleRate, c.sampleRate) << c.what;
  }
}
