// SPDX-License-Identifier: GPL-2.0-or-later
// Inputs that are not AVI files are named, before any scan; an output that
// cannot be written is refused before detection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

const char kSource[] = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 ";

std::string refusalOf(const std::string& kind) {
  return "The input file is " + kind + ", not an AVI or MP4 file; Kinotrail previews AVI and MP4/MOV files only.\n";
}

}  // namespace

TEST(ContainerRefusal, OtherKindsOfFileAreNamed) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string kind;
  };
  const auto made = [](const std::string& name, const std::string& args) {
    return readFileBytes(cachedClip("other-kind-" + name, std::string(kSource) + args));
  };
  const std::string line = "#EXTM3U\nhttp://example.invalid/film.avi caf\xC3\xA9\n";
  const Bytes text(line.begin(), line.end());
  const std::vector<Case> cases = {
      {"mpeg program stream", made("e.mpg", "-c:v mpeg2video -c:a mp2 -f vob"), "an MPEG program stream (VOB, MPG)"},
      {"mpeg transport stream", made("f.ts", "-c:v mpeg2video -c:a mp2 -f mpegts"), "an MPEG transport stream (TS)"},
      {"ogg", made("g.ogv", "-c:v libtheora -c:a libvorbis -f ogg"), "an Ogg file"},
      {"wave", made("h.wav", "-vn -c:a pcm_s16le -f wav"), "a RIFF WAVE sound file"},
      {"text", text, "a text file"},
  };
  const std::string out = scratchPath("other-kind-out.avi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = runKinotrail({saveScratch("other-kind.in", c.bytes), out});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, refusalOf(c.kind))) << run.output;
    EXPECT_FALSE(contains(run.output, "keyframes")) << run.output;
    EXPECT_NE(::access(out.c_str(), F_OK), 0);
  }
}

// Matroska goes to its own reader: MPEG-4 Visual with MP3 into an AVI
// preview, VP8 with Vorbis into a WebM one.
TEST(ContainerRefusal, MatroskaIsReadNotRefused) {
  struct Case {
    std::string name;
    std::string args;
    std::string video, audio;  // the preview's codecs
  };
  const Case cases[] = {
      {"c.mkv", "-c:v mpeg4 -c:a libmp3lame -f matroska", "mpeg4", "mp3"},
      {"d.webm", "-c:v libvpx -c:a libvorbis -f webm", "vp8", "vorbis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = cachedClip("other-kind-" + c.name, std::string(kSource) + c.args);
    const std::string out = scratchPath("matroska-read-" + c.name + "-out");
    const CommandResult run = runKinotrail({in, out, "-a"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(contains(run.output, "not an AVI or MP4 file")) << run.output;
    EXPECT_EQ(probeStreamField(out, "v:0", "codec_name"), c.video);
    EXPECT_EQ(probeStreamField(out, "a:0", "codec_name"), c.audio);
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
  }
}

// ISO media goes to its own reader, also when zeros took its first box's
// size (it then reads as one box to the end of the file, and the index is
// looked for inside it).
TEST(ContainerRefusal, IsoMediaIsReadNotRefused) {
  const Bytes mp4 = readFileBytes(cachedClip("other-kind-a.mp4", std::string(kSource) + "-c:v mpeg4 -c:a aac -f mp4"));
  Bytes mp4LostSize = mp4;
  zeroRange(mp4LostSize, 0, 4);
  // An ftyp box alone, and zeros.
  Bytes empty = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
  empty.resize(4096, 0);
  struct Case {
    std::string name;
    Bytes bytes;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"mp4", mp4, 0, "ISO media file (MP4/MOV): its index (moov box) is at "},
      {"mp4 whose first box lost its size", mp4LostSize, 0, "ISO media file (MP4/MOV): its index (moov box) is at "},
      {"mov", readFileBytes(cachedClip("other-kind-b.mov", std::string(kSource) + "-c:v mpeg4 -c:a aac -f mov")), 0,
       "ISO media file (MP4/MOV): its index (moov box) is at "},
      {"mp4 of nothing", empty, 1, "No media data (mdat box) was found, so no preview was written.\n"},
  };
  const std::string out = scratchPath("iso-kind-out.avi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(out.c_str());
    const CommandResult run = runKinotrail({saveScratch("iso-kind.in", c.bytes), out});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(contains(run.output, c.line)) << run.output;
    EXPECT_FALSE(contains(run.output, "keyframes in this file")) << run.output;
    EXPECT_EQ(::access(out.c_str(), F_OK) == 0, c.status == 0);
  }
}

TEST(ContainerRefusal, UnwritableOutputRefusedBeforeDetection) {
  // A headerless AVI that detection would take a while over.
  Bytes bytes = readFileBytes(div3Mp3Clip());
  zeroRange(bytes, 0, 8192);
  const std::string in = saveScratch("unwritable-out.avi", bytes);
  for (const std::string& out : {scratchPath("no-such-directory/out.avi"), freshDir("output-is-a-directory")}) {
    SCOPED_TRACE(out);
    const CommandResult run = runKinotrail({in, out});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "Create output file " + out + " failed. Check your thingie.\n")) << run.output;
    EXPECT_FALSE(contains(run.output, "No codec entered")) << run.output;
    EXPECT_FALSE(contains(run.output, "Sweep #")) << run.output;
  }
}
