// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/ac3_silence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/ac3_frame.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// Silent frames modelled on the first frame of streams of every channel
// layout kind: both CRCs hold, and ffmpeg decodes them without a word as
// digital silence, as many samples as the frames hold.
TEST(Ac3Silence, DecodesAsSilenceForEveryLayout) {
  const struct {
    const char* name;
    // Only the encoder options that differ between layouts; the sine source, codec and container
    // are added where the loop builds the command.
    const char* args;
  } streams[] = {
      {"mono-32k", "-ac 1 -ar 32000 -b:a 96k"},
      {"stereo-48k", "-ac 2 -ar 48000 -b:a 192k"},
      {"stereo-44k", "-ac 2 -ar 44100 -b:a 160k"},  // frames of two lengths
      {"five-one-48k", "-channel_layout 5.1 -ac 6 -ar 48000 -b:a 448k"},
      {"three-one", "-channel_layout 3.1 -ac 4 -ar 48000 -b:a 384k"},
  };
  for (const auto& s : streams) {
    const std::string ac3 =
        cachedClip(std::string("ac3-") + s.name + ".ac3",
                   std::string("-f lavfi -i \"sine=frequency=440:duration=0.2\" -c:a ac3 ") + s.args + " -f ac3");
    const Bytes source = readFileBytes(ac3);
    // The header decoder gets a pointer and no length, so the size must be checked before it
    // reads.
    ASSERT_GE(source.size(), kAc3HeaderSize) << s.name;
    Ac3Frame model;
    ASSERT_TRUE(decodeAc3FrameHeader(source.data(), model)) << s.name;
    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(makeAc3SilentFrame(source.data(), frame)) << s.name;
    Ac3Frame made;
    ASSERT_TRUE(decodeAc3FrameHeader(frame.data(), made)) << s.name;
    // The silent frame must keep the length and channel count of the frame it was modelled on.
    EXPECT_EQ(made.bytes, model.bytes) << s.name;
    EXPECT_EQ(made.channels, model.channels) << s.name;
    // This covers the first CRC only; the second is left to ffmpeg's crccheck below.
    EXPECT_TRUE(ac3Crc1Holds(frame.data(), made)) << s.name;

    constexpr int kFrames = 4;
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    const std::string path = saveScratch(std::string("silent-") + s.name + ".ac3", stream);
    const std::string pcm = scratchPath(std::string("silent-") + s.name + ".pcm");
    // With -v error ffmpeg logs nothing but errors, so the empty output expected below means it
    // had no complaint about CRCs or bitstream.
    const CommandResult run = runCommand("ffmpeg -v error -err_detect crccheck+bitstream -f ac3 -i " +
                                         shellQuote(path) + " -f s16le -y " + shellQuote(pcm));
    EXPECT_EQ(run.status, 0) << s.name;
    EXPECT_EQ(run.output, "") << s.name;
    const Bytes samples = readFileBytes(pcm);
    // s16le takes two bytes per sample and channel: four stereo frames of 1536 samples give 4 *
    // 1536 * 2 * 2 = 24576 bytes.
    EXPECT_EQ(samples.size(), std::size_t{kFrames} * kAc3FrameSamples * 2 * model.channels) << s.name;
    // all_of is also true for an empty file, so only the size check above catches missing output.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::uint8_t b) { return b == 0; })) << s.name;
  }
}

}  // namespace
