// SPDX-License-Identifier: GPL-2.0-or-later
// Files laid out as other writers lay them out, previewed by the binary and
// judged by ffmpeg: capture-style padding, indexes and record lists, more
// than one audio stream, the sound before the video, stream headers of
// another size, and OpenDML files past the first GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "support/avi_layouts.h"
#include "support/clips.h"

namespace {

std::string divx5Clip() {
  // DivX 5 as capture tools store it: one keyframe, then delta frames.
  return cachedClip("divx5-400x300.avi",
                    "-f lavfi -i testsrc2=size=400x300:rate=25:duration=0.64 -c:v mpeg4 -vtag DX50 -g 300 -bf 0");
}

std::string div3AudioClip() {
  return cachedClip("layout-div3-320x240.avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=f=440:sample_rate=44100:"
                    "duration=4 -c:v msmpeg4 -vtag div3 -g 25 -c:a libmp3lame -b:a 128k");
}

std::string dualAudioClip() {
  return cachedClip("layout-dual-audio.avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=f=440:sample_rate=44100:"
                    "duration=4 -f lavfi -i sine=f=660:sample_rate=44100:duration=4 -map 0:v -map 1:a -map 2:a "
                    "-c:v msmpeg4 -vtag div3 -g 25 -c:a libmp3lame -b:a 128k");
}

std::string soundFirstClip() {
  return cachedClip("layout-sound-first.avi",
                    "-f lavfi -i sine=f=440:sample_rate=44100:duration=4 -f lavfi -i testsrc2=size=320x240:rate=25:"
                    "duration=4 -map 0:a -map 1:v -c:v msmpeg4 -vtag div3 -g 25 -c:a libmp3lame -b:a 128k");
}

std::string divxTaggedClip() {
  return cachedClip("layout-divx-568x320.avi",
                    "-f lavfi -i testsrc2=size=568x320:rate=25:duration=2 -c:v mpeg4 -vtag DIVX -g 25");
}

// What ffprobe counts in the stream `selector` of a file, its complaints
// about a damaged file aside: "frames" decoded or "packets" read.
int ffprobeCount(const std::string& path, const std::string& selector, const std::string& what) {
  const CommandResult counted = runCommand("ffprobe -v error -count_" + what + " -select_streams " + selector +
                                           " -show_entries stream=nb_read_" + what +
                                           " -of default=noprint_wrappers=1:nokey=1 " + shellQuote(path) +
                                           " 2>/dev/null");
  return counted.status == 0 ? std::atoi(counted.output.c_str()) : -1;
}

// Chunks tagged `audioTag` in a clip's index: the preview starts at its
// first frame and keeps the sound placed ahead of it too.
int audioChunksOf(const std::string& clip, const std::string& audioTag) {
  int count = 0;
  for (const IndexedChunk& c : readAviIndex(clip)) count += c.tag == audioTag ? 1 : 0;
  return count;
}

struct Layout {
  std::string name;
  std::function<std::string()> clip;
  bool relaid;  // the clip's chunks laid out as `relayout` says; else the clip as ffmpeg wrote it
  Relayout relayout;
  // Switches a run without the header needs; empty when such a run is not
  // expected to work (the video is not stream 0).
  std::vector<std::string> headerless;
  std::string audioTag;  // the audio kept with -a; empty: run without -a
  friend void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }
};

enum class Damage { Intact, Cut, HeadZeroed };

}  // namespace

class MovieLayout : public ::testing::TestWithParam<Layout> {};

// Every layout intact, cut and without its header: the preview keeps the
// frames ffmpeg reads from the same file (one fewer at a cut), with the
// first audio stream's chunks, and decodes without an error.
TEST_P(MovieLayout, PreviewsKeepWhatFfmpegReads) {
  const Layout& layout = GetParam();
  const std::string clip = layout.clip();
  const Bytes intact = layout.relaid ? relaidClip(clip, layout.relayout) : readFileBytes(clip);
  const std::string intactPath = saveScratch(layout.name + "-intact.avi", intact);
  const int intactFrames = ffprobeCount(intactPath, "v:0", "frames");
  ASSERT_GT(intactFrames, 0) << layout.name;
  for (const Damage damage : {Damage::Intact, Damage::Cut, Damage::HeadZeroed}) {
    SCOPED_TRACE(damage == Damage::Intact ? "intact" : damage == Damage::Cut ? "cut" : "head zeroed");
    if (damage == Damage::HeadZeroed && layout.headerless.empty()) continue;
    Bytes bytes = intact;
    std::vector<std::string> args;
    if (damage == Damage::Cut) truncateTo(bytes, bytes.size() * 3 / 5);
    if (damage == Damage::HeadZeroed) {
      zeroRange(bytes, 0, movieListOffset(bytes) + 12);
      args = layout.headerless;
    }
    const std::string in = saveScratch(layout.name + "-in.avi", bytes);
    const std::string out = scratchPath(layout.name + "-out.avi");
    args.insert(args.begin(), {in, out});
    if (!layout.audioTag.empty()) args.push_back("-a");
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 3000);
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
    const int frames = ffprobeCount(out, "v:0", "frames");
    if (damage == Damage::Cut) {
      const int read = ffprobeCount(in, "v:0", "frames");
      EXPECT_GE(frames, read - 1);
      EXPECT_LE(frames, read);
    } else {
      EXPECT_EQ(frames, intactFrames);
    }
    if (!layout.audioTag.empty() && damage != Damage::Cut) {
      EXPECT_EQ(ffprobeCount(out, "a:0", "packets"), audioChunksOf(clip, layout.audioTag));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, MovieLayout,
    ::testing::Values(Layout{"CaptureJunk512Ix00Db", divx5Clip, true, {512, true, true, false}, {"-c", "xvid"}, ""},
                      Layout{"Junk2048RecordLists", div3AudioClip, true, {2048, false, false, true},
                             {"-h", "320", "-v", "240"}, "01wb"},
                      Layout{"TwoAudioStreams", dualAudioClip, false, {}, {"-h", "320", "-v", "240"}, "01wb"},
                      Layout{"SoundFirst", soundFirstClip, false, {}, {}, "00wb"},
                      Layout{"DivxTaggedMpeg4", divxTaggedClip, false, {}, {"-c", "xvid"}, ""}),
    [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

// A stream header of 64 bytes moves the format away from the fixed
// offsets: the walked header gives the true size, and its codec is judged.
TEST(MovieLayoutHeader, LongStreamHeaderGivesTheTrueSizeAndCodec) {
  struct Case {
    std::string compression;
    int status;
    std::string report;
  };
  const Case cases[] = {
      {"DIV3", 0, "Resolution is 320 x 240.\nFramerate is 25.000000 frames per second.\n"},
      {"IV32", 1,
       "Resolution is 320 x 240.\nFramerate is 25.000000 frames per second.\nThe file's header names codec IV32, "
       "which Kinotrail cannot preview; give a codec with -c to try anyway.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    HeaderStream video;
    video.type = "vids";
    video.strhSize = 64;
    video.format = bitmapFormat(320, 240, c.compression);
    video.extra = {{"strn", Bytes(10, 'v')}};
    HeaderStream audio;
    audio.type = "auds";
    audio.format = waveFormat(0x55, 1, 44100);
    const Bytes file = relaidClip(div3AudioClip(), {}, builtHeader({video, audio}, 0, 500));
    const std::string out = scratchPath("long-strh-out.avi");
    ::unlink(out.c_str());
    const CommandResult run = runKinotrail({saveScratch("long-strh.avi", file), out});
    EXPECT_EQ(run.status, c.status) << run.output.substr(0, 3000);
    EXPECT_TRUE(contains(run.output, c.report)) << run.output.substr(0, 3000);
    if (c.status == 0) {
      EXPECT_EQ(probeStreamField(out, "v:0", "width"), "320");
      EXPECT_EQ(ffprobeCount(out, "v:0", "frames"), ffprobeCount(div3AudioClip(), "v:0", "frames"));
    } else {
      EXPECT_NE(::access(out.c_str(), F_OK), 0);
    }
  }
}

// A run that keeps no video frame fails and leaves an older preview alone.
TEST(MovieLayoutHeader, RunKeepingNoFrameWritesNothing) {
  Bytes bytes = readFileBytes(div3AudioClip());
  IndexedChunk first;
  for (const IndexedChunk& c : readAviIndex(div3AudioClip())) {
    if (c.tag == "00dc") {
      first = c;
      break;
    }
  }
  truncateTo(bytes, first.tagOffset + 8 + first.size / 2);  // inside the first keyframe
  bytes.resize(std::max<std::size_t>(bytes.size(), 16384), 0);              // zeros after the cut
  const std::string out = scratchPath("kept-nothing.avi");
  const Bytes older = {'o', 'l', 'd'};
  saveScratch("kept-nothing.avi", older);
  const CommandResult run = runKinotrail({saveScratch("kept-nothing-in.avi", bytes), out});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "\nNo frame could be kept, so no preview was written.\n")) << run.output;
  EXPECT_FALSE(contains(run.output, "MB) of movie data written")) << "no byte count for a preview that is not written";
  EXPECT_EQ(readFileBytes(out), older);
}
