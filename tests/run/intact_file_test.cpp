// SPDX-License-Identifier: GPL-2.0-or-later
// Files that are not damaged at all: every frame they hold is kept, whatever
// their payloads look like and at whatever quantizer they were coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/avi_layouts.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

struct Counted {
  std::size_t keyframes = 0;
  std::size_t frames = 0;
};

// The video chunks of an AVI's own index, and which of them are keyframes.
Counted videoChunks(const std::string& path) {
  Counted counted;
  for (const IndexedChunk& chunk : readAviIndex(path)) {
    if (chunk.tag.compare(2, 2, "dc") != 0 && chunk.tag.compare(2, 2, "db") != 0) continue;
    ++counted.frames;
    if (chunk.keyframe()) ++counted.keyframes;
  }
  return counted;
}

}  // namespace

// FFmpeg's MS MPEG-4 v3 encoder at -q:v 10 writes I-pictures whose first
// byte is 20: every one is a keyframe of the preview, of an intact file and
// after the file's head is lost.
TEST(IntactFile, HighQuantizerDiv3KeepsEveryKeyframe) {
  const std::string clip = cachedClip("div3-q10.avi",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10,noise=alls=8 "
                                      "-c:v msmpeg4 -q:v 10 -g 25 -an");
  const Counted original = videoChunks(clip);
  ASSERT_EQ(original.keyframes, 10u);
  const std::string out = scratchPath("div3-q10-out.avi");
  const CommandResult run = runKinotrail({clip, out});
  ASSERT_EQ(run.status, 0) << run.output;
  const Counted kept = videoChunks(out);
  EXPECT_EQ(kept.keyframes, original.keyframes);
  EXPECT_EQ(kept.frames, original.frames);

  // The head and the first keyframe's group lost: the size is searched and
  // the other nine groups are kept whole.
  Bytes bytes = readFileBytes(clip);
  const std::vector<IndexedChunk> index = readAviIndex(clip);
  std::size_t second = 0;
  for (const IndexedChunk& chunk : index) {
    if (chunk.keyframe() && chunk.tagOffset > index.front().tagOffset) {
      second = chunk.tagOffset;
      break;
    }
  }
  ASSERT_GT(second, 0u);
  zeroRange(bytes, 0, second - 16);
  const std::string headless = saveScratch("div3-q10-headless.avi", bytes);
  const CommandResult found = runKinotrail({headless, out});
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_NE(found.output.find("Resolution detected: 320 x 240"), std::string::npos) << found.output;
  const Counted after = videoChunks(out);
  EXPECT_EQ(after.keyframes, 9u);
  EXPECT_EQ(after.frames, original.frames - 25);
}

namespace {

// MEncoder's files preload half a second of sound ahead of the first video
// chunk (and begin the sound a little late, by its stream's dwStart).
struct MencoderCase {
  const char* name;
  const char* args;
  const char* codec;  // -c for the run without the header
};

void PrintTo(const MencoderCase& c, std::ostream* os) { *os << c.name; }

class MencoderSound : public ::testing::TestWithParam<MencoderCase> {};

// The time of the first keyframe at or after the n-th (from 1) of a clip,
// by its packets (dts), as ffprobe reads them.
double keyframeTime(const std::string& path, int n) {
  const CommandResult probed = runCommand("ffprobe -v quiet -select_streams v:0 -show_entries packet=dts_time,flags "
                                          "-of csv=p=0 " + shellQuote(path));
  int seen = 0;
  std::size_t at = 0;
  while (at < probed.output.size()) {
    const std::size_t end = probed.output.find('\n', at);
    const std::string line = probed.output.substr(at, end - at);
    if (line.find(",K") != std::string::npos && ++seen == n) return std::atof(line.c_str());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1.0;
}

// The time of the first audio packet at or after `from`.
double firstAudioFrom(const std::string& path, double from) {
  const CommandResult probed = runCommand("ffprobe -v quiet -select_streams a:0 -show_entries packet=pts_time "
                                          "-of csv=p=0 " + shellQuote(path));
  std::size_t at = 0;
  while (at < probed.output.size()) {
    const std::size_t end = probed.output.find('\n', at);
    const double time = std::atof(probed.output.substr(at, end - at).c_str());
    if (time >= from - 0.001) return time;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1.0;
}

}  // namespace

// The preview's sound starts where the original's does against its picture,
// for an intact file and from its second keyframe, within one video frame
// (an audio frame where the sound is timed frame by frame); both streams end
// as far apart as the original's do from there.
TEST_P(MencoderSound, StartsAndEndsWithThePicture) {
  if (!mencoderInstalled()) GTEST_SKIP() << "mencoder is not installed";
  const MencoderCase& c = GetParam();
  const std::string source =
      cachedClip("mencoder-source.avi",
                 "-f lavfi -i testsrc2=size=320x240:rate=25:duration=20,noise=alls=6:allf=t -f lavfi -i "
                 "sine=frequency=440:sample_rate=44100:duration=20 -c:v mpeg4 -q:v 2 -g 125 -c:a pcm_s16le");
  const std::string clip = cachedMencoderClip(std::string("mencoder-") + c.name + ".avi", source, c.args);
  const double frame = 1.0 / 25;
  const double audioEndsAfter = streamEndTime(clip, "a:0") - streamEndTime(clip, "v:0");
  for (const int k : {1, 2}) {
    SCOPED_TRACE("-k " + std::to_string(k));
    const double keyTime = keyframeTime(clip, k);
    ASSERT_GE(keyTime, 0.0);
    const std::string out = scratchPath(std::string("mencoder-") + c.name + "-out.avi");
    const CommandResult run = runKinotrail({clip, out, "-a", "-k", std::to_string(k)});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(firstPacketTime(out, "v:0"), 0.0);
    EXPECT_NEAR(firstPacketTime(out, "a:0"), firstAudioFrom(clip, keyTime) - keyTime, frame);
    EXPECT_NEAR(streamEndTime(out, "a:0") - streamEndTime(out, "v:0"), audioEndsAfter, frame);
  }
  // The head lost: the index after the movie data still lists the chunks
  // before the first keyframe left; only the audio stream's own start
  // (dwStart, 0.04 and 0.08 s here) went with the header.
  Bytes bytes = readFileBytes(clip);
  zeroRange(bytes, 0, 64 * 1024);
  const std::string headless = saveScratch(std::string("mencoder-") + c.name + "-headless.avi", bytes);
  const std::string out = scratchPath(std::string("mencoder-") + c.name + "-headless-out.avi");
  const CommandResult run = runKinotrail({headless, out, "-a", "-c", c.codec});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("the sound's place is estimated from the file's index"), std::string::npos) << run.output;
  EXPECT_NEAR(streamEndTime(out, "a:0") - streamEndTime(out, "v:0"), audioEndsAfter, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, MencoderSound,
    ::testing::Values(MencoderCase{"xvid-mp3", "-ovc xvid -xvidencopts bitrate=600:max_key_interval=125 -oac mp3lame "
                                               "-lameopts cbr:br=128", "xvid"},
                      MencoderCase{"mpeg4-mp2", "-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:keyint=125 -oac twolame "
                                                "-twolameopts br=192", "xvid"},
                      MencoderCase{"x264-vbr-mp3", "-ovc x264 -x264encopts bitrate=600:keyint=125:threads=1 -oac "
                                                   "mp3lame -lameopts vbr=2", "h264"}),
    [](const ::testing::TestParamInfo<MencoderCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

namespace {

// Real-looking footage whose coded pictures hold bytes that read as a chunk
// tag: noisy test pictures at a low quantizer, found by scanning the
// payloads of such clips, each cut to end a little after the picture that
// holds the tag.
struct FalseTagCase {
  const char* name;
  const char* args;   // ffmpeg's
  const char* codec;  // -c for the run without the header
  const char* tag;    // the tag its payload holds
};

void PrintTo(const FalseTagCase& c, std::ostream* os) { *os << c.name; }

class FalseTagClip : public ::testing::TestWithParam<FalseTagCase> {};

bool payloadHolds(const Bytes& bytes, const IndexedChunk& chunk, const std::string& tag) {
  const auto begin = bytes.begin() + chunk.tagOffset + 8;
  return std::search(begin, begin + chunk.size, tag.begin(), tag.end()) != begin + chunk.size;
}

}  // namespace

// Every frame of the clip is kept, with its header and with the header lost
// (where the tags of streams 0 and 1 are both taken for movie chunks).
TEST_P(FalseTagClip, KeepsEveryFrame) {
  const FalseTagCase& c = GetParam();
  const std::string clip = cachedClip(std::string("false-tag-") + c.name + ".avi", c.args);
  Bytes bytes = readFileBytes(clip);
  const std::vector<IndexedChunk> index = readAviIndex(clip);
  ASSERT_TRUE(std::any_of(index.begin(), index.end(),
                          [&](const IndexedChunk& chunk) { return payloadHolds(bytes, chunk, c.tag); }))
      << "the clip made no longer holds the tag " << c.tag << " in a payload";
  const Counted original = videoChunks(clip);
  const std::string out = scratchPath(std::string("false-tag-") + c.name + "-out.avi");
  const CommandResult intact = runKinotrail({clip, out});
  ASSERT_EQ(intact.status, 0) << intact.output;
  EXPECT_EQ(videoChunks(out).frames, original.frames) << "intact";

  zeroRange(bytes, 0, movieListOffset(bytes) + 12);
  const std::string headerless = saveScratch(std::string("false-tag-") + c.name + "-headerless.avi", bytes);
  const CommandResult lost = runKinotrail({headerless, out, "-c", c.codec});
  ASSERT_EQ(lost.status, 0) << lost.output;
  EXPECT_EQ(videoChunks(out).frames, original.frames) << "without the header";
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FalseTagClip,
    ::testing::Values(
        FalseTagCase{"libxvid",
                     "-f lavfi -i testsrc2=size=640x360:rate=25:duration=2,noise=alls=30:allf=t:all_seed=6 "
                     "-c:v libxvid -q:v 1 -g 50 -an",
                     "xvid", "01dc"},
        FalseTagCase{"mpeg4",
                     "-f lavfi -i testsrc2=size=640x360:rate=25:duration=1,noise=alls=30:allf=t:all_seed=32 "
                     "-c:v mpeg4 -q:v 1 -g 50 -an",
                     "xvid", "01db"},
        FalseTagCase{"x264",
                     "-f lavfi -i testsrc2=size=640x360:rate=25:duration=4,noise=alls=30:allf=t:all_seed=10 "
                     "-c:v libx264 -preset ultrafast -qp 4 -g 50 -an",
                     "h264", "00pc"}),
    [](const ::testing::TestParamInfo<FalseTagCase>& info) { return std::string(info.param.name); });
