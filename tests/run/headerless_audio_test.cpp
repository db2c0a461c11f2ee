// SPDX-License-Identifier: GPL-2.0-or-later
// The sound of files that lost their head: described so that players time
// it as its bytes play, whether its chunks hold whole frames or not.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/avi_layouts.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

struct SoundCase {
  const char* name;
  const char* audioArgs;       // ffmpeg's audio encoder and its settings
  std::uint32_t chunkBytes;    // audio bytes a chunk, or 0 for one frame a chunk as ffmpeg writes them
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

// 60 s of Xvid at 24 fps with the sound, a keyframe every two seconds.
std::string xvidClip(const SoundCase& c) {
  return cachedClip(std::string("xvid-60s-") + c.name + ".avi",
                    "-f lavfi -i testsrc2=size=176x144:rate=24:duration=60 -f lavfi -i "
                    "sine=frequency=440:sample_rate=48000:duration=60 -c:v libxvid -q:v 5 -g 48 " +
                        std::string(c.audioArgs));
}

class HeaderlessSound : public ::testing::TestWithParam<SoundCase> {};

}  // namespace

// A player's sound keeps within one frame of where its bytes play over the
// whole minute: the drift of frame-by-frame timing on chunks of 1.3
// frames grew by a third of the playing time.
TEST_P(HeaderlessSound, DriftsLessThanAFrame) {
  const SoundCase& c = GetParam();
  const std::string clip = xvidClip(c);
  Relayout how;
  how.audioChunkBytes = c.chunkBytes;
  Bytes bytes = relaidClip(clip, how);
  zeroRange(bytes, 0, 64 * 1024);
  const std::string in = saveScratch(std::string("headerless-") + c.name + ".avi", bytes);
  const std::string out = scratchPath(std::string("headerless-") + c.name + "-out.avi");
  const CommandResult run = runKinotrail({in, out, "-c", "xvid", "-a"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("Audio stream detected"), std::string::npos) << run.output;
  const AudioFrameTimes frames = probeAudioFrames(out);
  ASSERT_GT(frames.times.size(), 1000u) << "the whole minute's sound but the lost head";
  EXPECT_LT(audioDrift(frames), 1.0 / 24);
}

INSTANTIATE_TEST_SUITE_P(Clips, HeaderlessSound,
                         ::testing::Values(SoundCase{"ac3-frames", "-c:a ac3 -b:a 192k -ac 2", 0},
                                           SoundCase{"ac3-1001", "-c:a ac3 -b:a 192k -ac 2", 1001},
                                           SoundCase{"mp3-frames", "-c:a libmp3lame -b:a 128k -ar 44100", 0},
                                           SoundCase{"mp3-1001", "-c:a libmp3lame -b:a 128k -ar 44100", 1001},
                                           SoundCase{"mp2-frames", "-c:a mp2 -b:a 192k", 0},
                                           SoundCase{"mp2-1001", "-c:a mp2 -b:a 192k", 1001}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });
