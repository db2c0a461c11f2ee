// SPDX-License-Identifier: GPL-2.0-or-later
// Previews of real clips state their length: ffprobe gives each its true
// duration, and the streams' lengths are the chunks and bytes they hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

// The -q:a 0 option makes libmp3lame encode at a variable bitrate, which the VbrMp3 case needs.
// The clip has 8 x 25 = 200 pictures.
std::string vbrClip() {
  return cachedClip("div3-vbr-mp3-320x240.avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 "
                    "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3 -c:a libmp3lame -q:a 0 -ac 2");
}

// The nw and nk options strip ffprobe's section wrapper and key, leaving the bare number, which is
// cut at the first newline.
std::string probeFormatDuration(const std::string& path) {
  const CommandResult probed =
      runCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + shellQuote(path));
  return probed.output.substr(0, probed.output.find('\n'));
}

struct LengthCase {
  const char* name;
  // Held as a function, so a clip is made or fetched only when its case runs.
  std::function<std::string()> clip;
  std::vector<std::string> switches;
  bool audio;
  // A constant-bitrate stream is timed by its bytes, a variable one by its
  // frames, one a chunk.
  bool variableBitrate;
};

TEST(StatedLengths, FfprobeShowsTheTrueDuration) {
  const LengthCase cases[] = {
      {"VideoOnly", div3Mp3Clip, {}, false, false},
      {"Mp3", div3Mp3Clip, {"-a"}, true, false},
      {"VbrMp3", vbrClip, {"-a"}, true, true},
      {"FirstKeyframesOnly", div3Mp3Clip, {"-a", "-n", "3"}, true, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = scratchPath(std::string("lengths-") + c.name + ".avi");
    std::vector<std::string> args = {c.clip(), out};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, 0) << run.output;

    std::size_t videoChunks = 0, audioBytes = 0, audioChunks = 0;
    for (const IndexedChunk& chunk : readAviIndex(out)) {
      // The tag 01wb marks sound in the second stream; every other index entry is counted as
      // video.
      if (chunk.tag == "01wb") {
        audioBytes += chunk.size;
        ++audioChunks;
      } else {
        ++videoChunks;
      }
    }
    EXPECT_EQ(probeStreamField(out, "v:0", "nb_frames"), std::to_string(videoChunks));
    if (c.audio) {
      // A constant-bitrate stream has the byte as its unit, so ffprobe's frame count must equal
      // the sum of the chunk sizes.
      EXPECT_EQ(probeStreamField(out, "a:0", "nb_frames"),
                std::to_string(c.variableBitrate ? audioChunks : audioBytes));
    }
    const double duration = std::atof(probeFormatDuration(out).c_str());
    const double videoDuration = videoChunks / 25.0;
    // The sound may outlast the video by less than one frame: 75 pictures allow from 3 s up to,
    // but not including, 3.04 s. The 1e-6 absorbs the rounding of the printed decimals.
    EXPECT_GE(duration, videoDuration - 1e-6);
    EXPECT_LT(duration, videoDuration + 1 / 25.0);
  }
}

}  // namespace
