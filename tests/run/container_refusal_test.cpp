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
  return "The input file is " + kind + ", not an AVI file; Kinotrail previews AVI files only.\n";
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
  Bytes mp4 = made("a.mp4", "-c:v mpeg4 -c:a aac -f mp4");
  // The box size's leading zero bytes lost: data begins at byte 3.
  Bytes mp4LostSize = mp4;
  zeroRange(mp4LostSize, 0, 4);
  const std::string line = "#EXTM3U\nhttp://example.invalid/film.avi caf\xC3\xA9\n";
  const Bytes text(line.begin(), line.end());
  const std::vector<Case> cases = {
      {"mp4", mp4, "an MP4/MOV file"},
      {"mp4 whose first box lost its size", mp4LostSize, "an MP4/MOV file"},
      {"mov", made("b.mov", "-c:v mpeg4 -c:a aac -f mov"), "an MP4/MOV file"},
      {"mkv", made("c.mkv", "-c:v mpeg4 -c:a libmp3lame -f matroska"), "a Matroska/WebM file"},
      {"webm", made("d.webm", "-c:v libvpx -c:a libvorbis -f webm"), "a Matroska/WebM file"},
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
