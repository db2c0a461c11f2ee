// Headerless real clips play at their own frame rate: settled from the
// audio clock of their MP3 sound.
#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"

TEST(FrameRateClip, HeaderlessDiv3WithMp3PlaysAtItsOwnRate) {
  struct Case {
    std::string name;
    std::string ffmpegRate;
    double truth;
    std::string line;
  };
  const Case cases[] = {
      {"10", "10", 10.0, "Framerate estimated from the audio: 10.000000 frames per second.\n"},
      {"23.976", "24000/1001", 24000.0 / 1001, "Framerate estimated from the audio: 23.976024 frames per second.\n"},
      {"25", "25", 25.0, "Framerate estimated from the audio: 25.000000 frames per second.\n"},
      {"29.97", "30000/1001", 30000.0 / 1001, "Framerate estimated from the audio: 29.970030 frames per second.\n"},
  };
  for (const auto& c : cases) {
    // VBR sound for one of them: the clock counts frames, not bytes.
    const std::string audio = c.name == "23.976" ? "-q:a 4" : "-b:a 128k";
    const std::string clip = cachedClip("div3-mp3-" + c.name + "fps.avi",
                                        "-f lavfi -i testsrc2=size=320x240:rate=" + c.ffmpegRate +
                                            ":duration=15 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=15 "
                                            "-c:v msmpeg4 -vtag div3 -g 25 -q:v 5 -c:a libmp3lame " +
                                            audio + " -ac 2");
    // A download whose header never arrived and whose end is missing.
    Bytes bytes = readFileBytes(clip);
    truncateTo(bytes, bytes.size() * 90 / 100);
    zeroRange(bytes, 0, 32 * 1024);
    const std::string in = saveScratch("rate-clip-" + c.name + ".avi", bytes);
    const std::string out = scratchPath("rate-clip-" + c.name + "-preview.avi");
    const CommandResult run = runKinotrail({in, out, "-a"});
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_NE(run.output.find("Using default framerate of 24.5 frames per second.\n"), std::string::npos) << c.name;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.name << run.output;
    EXPECT_NEAR(probeFrameRate(out), c.truth, c.truth * 0.001) << c.name;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "") << c.name;
  }
}
