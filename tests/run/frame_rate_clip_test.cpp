// SPDX-License-Identifier: GPL-2.0-or-later
// Headerless real clips play at their own frame rate: settled from the
// audio clock of their sound, or from the timing their video states.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/chunk_fixture.h"
#include "support/clips.h"

// Each test makes a real clip with ffmpeg, takes its AVI header away, runs kinotrail on what is
// left, and checks both the printed rate line and the rate probed from the preview. The first test
// zeroes and cuts the file in place, so the rate has to come from the sound; the others lay the
// clip's chunks out again through headerlessChunks, so the video's own timing can be tried first.
// Where neither source holds, the preview stays at the default 24.5. The ASSERT on the exit status
// ends a whole test, so cases after a failed run are not reached.
TEST(FrameRateClip, HeaderlessDiv3WithSoundPlaysAtItsOwnRate) {
  struct Case {
    std::string name;
    // Passed to ffmpeg as a fraction where the rate is one: 24000/1001 is exact, while 23.976
    // would be a slightly different rate.
    std::string ffmpegRate;
    double truth;
    std::string line;
    std::string audio;  // ffmpeg's audio options
  };
  const char kMp3[] = "-c:a libmp3lame -b:a 128k -ac 2";
  const Case cases[] = {
      {"10", "10", 10.0, "Framerate estimated from the audio: 10.000000 frames per second.\n", kMp3},
      // VBR sound for one of them: the clock counts frames, not bytes.
      {"23.976", "24000/1001", 24000.0 / 1001, "Framerate estimated from the audio: 23.976024 frames per second.\n",
       "-c:a libmp3lame -q:a 4 -ac 2"},
      {"25", "25", 25.0, "Framerate estimated from the audio: 25.000000 frames per second.\n", kMp3},
      {"29.97", "30000/1001", 30000.0 / 1001, "Framerate estimated from the audio: 29.970030 frames per second.\n",
       kMp3},
      // The clock counts AC-3 and MP2 frames alike.
      {"25-ac3", "25", 25.0, "Framerate estimated from the audio: 25.000000 frames per second.\n",
       "-c:a ac3 -b:a 192k -ac 2"},
      {"29.97-mp2", "30000/1001", 30000.0 / 1001,
       "Framerate estimated from the audio: 29.970030 frames per second.\n", "-c:a mp2 -b:a 192k -ac 2"},
  };
  for (const auto& c : cases) {
    // The sound is part of the cached name, so clips of one rate stay apart: 25 with MP3 is
    // div3-mp3-25fps.avi, 25 with AC-3 is div3-25-ac3fps.avi. The 23.976 case is named separately
    // because its VBR options differ from kMp3.
    const std::string name = c.audio == kMp3 || c.name == "23.976" ? "div3-mp3-" + c.name : "div3-" + c.name;
    const std::string clip = cachedClip(name + "fps.avi",
                                        "-f lavfi -i testsrc2=size=320x240:rate=" + c.ffmpegRate +
                                            ":duration=15 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=15 "
                                            "-c:v msmpeg4 -vtag div3 -g 25 -q:v 5 " +
                                            c.audio);
    // A download whose header never arrived and whose end is missing.
    Bytes bytes = readFileBytes(clip);
    // The AVI index sits at the end of the file, so the cut removes it too. Of 15 seconds roughly
    // 13.5 remain, which matters because the audio clock needs a long stretch: in
    // frame_rate_vote_test 14 seconds settle a rate and 8 do not.
    truncateTo(bytes, bytes.size() * 90 / 100);
    zeroRange(bytes, 0, 32 * 1024);
    const std::string in = saveScratch("rate-clip-" + c.name + ".avi", bytes);
    const std::string out = scratchPath("rate-clip-" + c.name + "-preview.avi");
    const CommandResult run = runKinotrail({in, out, "-a"});
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_NE(run.output.find("Using default framerate of 24.5 frames per second.\n"), std::string::npos) << c.name;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.name << run.output;
    // The tolerance is a tenth of a percent, which is just the distance between 23.976 and 24. The
    // printed line checked above, with its six decimals, is what tells such neighbours apart.
    EXPECT_NEAR(probeFrameRate(out), c.truth, c.truth * 0.001) << c.name;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "") << c.name;
  }
}

namespace {

// The chunks of an intact clip laid out again without any AVI header, after
// 16 zero bytes. For "divx" each keyframe loses the headers before its video
// object start code, as DivX 4 wrote its keyframes.
Bytes headerlessChunks(const std::string& clip, bool divx4Keyframes) {
  const Bytes bytes = readFileBytes(clip);
  const Bytes videoObject = {0x00, 0x00, 0x01, 0x00};
  ChunkFixture f;
  f.zeros(16);
  for (const auto& c : readAviIndex(clip)) {
    // A chunk's data starts 8 bytes after its tag: four bytes of tag, then four of size.
    const auto begin = bytes.begin() + c.tagOffset + 8;
    Bytes data(begin, begin + c.size);
    // The tag is not looked at, so a sound chunk marked as a keyframe would be cut as well. Only
    // clips without sound are passed with divx4Keyframes set.
    if (divx4Keyframes && c.keyframe()) {
      const auto start = std::search(data.begin(), data.end(), videoObject.begin(), videoObject.end());
      // What goes includes the video object layer, which states size and timing, so the divx cases
      // have only the pictures to give the rate. A keyframe without the start code would end up
      // empty, as the search then returns the end.
      data.erase(data.begin(), start);
    }
    // The parity is taken after the erase, which can turn an even length odd; RIFF pads odd chunks
    // to an even length.
    f.chunk(c.tag, data, data.size() % 2);
  }
  return f.bytes();
}

}  // namespace

TEST(FrameRateClip, HeaderlessMpeg4TakesTheRateItsStreamStates) {
  struct Case {
    std::string codec;
    std::string ffmpegRate;
    double truth;
    std::string line;
  };
  const Case cases[] = {
      {"xvid", "10", 10.0, "Framerate taken from the video stream: 10.000000 frames per second.\n"},
      {"xvid", "24000/1001", 24000.0 / 1001, "Framerate taken from the video stream: 23.976024 frames per second.\n"},
      {"divx", "25", 25.0, "Framerate taken from the video stream: 25.000000 frames per second.\n"},
      {"divx", "30000/1001", 30000.0 / 1001, "Framerate taken from the video stream: 29.970030 frames per second.\n"},
  };
  for (const auto& c : cases) {
    // Without a slash find gives npos and the whole string stays: "10" gives 10, "24000/1001"
    // gives 24000. The 25 clip shares its name and options with the plain clip of the next test,
    // so the two must change together.
    const std::string rateName = c.ffmpegRate.substr(0, c.ffmpegRate.find('/'));
    const std::string clip = cachedClip("mpeg4-" + rateName + "fps.avi",
                                        "-f lavfi -i testsrc2=size=320x240:rate=" + c.ffmpegRate +
                                            ":duration=4 -c:v mpeg4 -vtag XVID -g 12 -q:v 5");
    const std::string name = "rate-" + c.codec + "-" + rateName;
    const std::string in = saveScratch(name + ".avi", headerlessChunks(clip, c.codec == "divx"));
    const std::string out = scratchPath(name + "-preview.avi");
    // The divx size search is a grid of trial decodes: the size is given.
    std::vector<std::string> args = {in, out, "-c", c.codec};
    // Here -h is the horizontal size and -v the vertical one.
    if (c.codec == "divx") args.insert(args.end(), {"-h", "320", "-v", "240"});
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, 0) << c.codec << " " << c.ffmpegRate << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.codec << " " << c.ffmpegRate << run.output;
    EXPECT_NEAR(probeFrameRate(out), c.truth, c.truth * 0.001) << c.codec << " " << c.ffmpegRate;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "") << c.codec << " " << c.ffmpegRate;
  }
}

TEST(FrameRateClip, StreamTimingThatDoesNotHoldKeepsTheDefault) {
  const std::string plain = cachedClip("mpeg4-25fps.avi",
                                       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                       "-c:v mpeg4 -vtag XVID -g 12 -q:v 5");
  // B-pictures: picture times in stream order do not step evenly.
  const std::string reordered = cachedClip("mpeg4-25fps-bframes.avi",
                                           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                           "-c:v mpeg4 -vtag XVID -g 12 -bf 2 -q:v 5");
  struct Case {
    std::string name;
    std::string clip;
    std::vector<std::string> extra;
    // The expected exit status, which also picks the checks below: 0 expects a preview at the
    // default rate, anything else a refusal.
    int status;
  };
  const Case cases[] = {
      {"rate-bframes", reordered, {"-c", "xvid"}, 0},
      // The layer states 320 x 240; a run at another size is not this
      // stream, and is refused before any rate is taken from it.
      {"rate-other-size", plain, {"-c", "xvid", "-h", "352", "-v", "288"}, 1},
  };
  for (const auto& c : cases) {
    const std::string in = saveScratch(c.name + ".avi", headerlessChunks(c.clip, false));
    const std::string out = scratchPath(c.name + "-preview.avi");
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ::unlink(out.c_str());
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, c.status) << c.name << run.output;
    EXPECT_EQ(run.output.find("Framerate taken from the video stream"), std::string::npos) << c.name << run.output;
    if (c.status == 0) {
      EXPECT_DOUBLE_EQ(probeFrameRate(out), 24.5) << c.name;
    } else {
      EXPECT_NE(run.output.find("The keyframes do not decode as xvid at 352 x 288"), std::string::npos) << run.output;
      // The output path was unlinked before the run, so a preview left by an earlier run cannot be
      // mistaken for one written here.
      EXPECT_NE(::access(out.c_str(), F_OK), 0) << c.name;
    }
  }
}

TEST(FrameRateClip, StreamTimingComesFirstAndTheAudioClockStandsIn) {
  struct Case {
    std::string name;
    std::string bframes;
    std::string line;
  };
  const Case cases[] = {
      {"rate-mpeg4-mp3", "", "Framerate taken from the video stream: 25.000000 frames per second.\n"},
      // Picture times out of order: the sound's clock gives the rate.
      {"rate-mpeg4-bframes-mp3", "-bf 2", "Framerate estimated from the audio: 25.000000 frames per second.\n"},
  };
  for (const auto& c : cases) {
    const std::string clip = cachedClip(c.name + ".avi",
                                        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=15 "
                                        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=15 "
                                        "-c:v mpeg4 -vtag XVID -g 12 -q:v 5 " +
                                            c.bframes + " -c:a libmp3lame -b:a 128k -ac 2");
    const std::string in = saveScratch(c.name + ".avi", headerlessChunks(clip, false));
    const std::string out = scratchPath(c.name + "-preview.avi");
    // Without -a no sound is detected, and the B-frames case would have no clock to fall back on.
    const CommandResult run = runKinotrail({in, out, "-c", "xvid", "-a"});
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.name << run.output;
    // The search starts one character into the line found, so it finds only a second one. The
    // default line has a small f in "framerate" and does not match. Were c.line missing, npos + 1
    // would wrap to 0 and search everything, but the check above has failed by then.
    EXPECT_EQ(run.output.find("Framerate", run.output.find(c.line) + 1), std::string::npos)
        << c.name << ": one line only";
    // Equality holds for the measured rate too, because an estimate within half a percent of a
    // common rate snaps to it, as 24.9 does to 25.
    EXPECT_DOUBLE_EQ(probeFrameRate(out), 25.0) << c.name;
  }
}
