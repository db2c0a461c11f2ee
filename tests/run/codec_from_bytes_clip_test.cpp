// SPDX-License-Identifier: GPL-2.0-or-later
// Files whose head was lost, run without -c: the video chunks name the
// codec and the stream, and the preview plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/damaged_preview.h"

namespace {

// 4 s at 25 fps, a keyframe every 25 frames.
std::string familyClip(const std::string& name, const std::string& video) {
  return cachedClip("family-" + name + ".avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -g 25 -pix_fmt yuv420p " + video);
}

// H.264 as MP4 holds it (lengths in place of start codes), copied into AVI
// under the AVC1 tag; its parameter sets are repeated in every keyframe,
// since the header that held them is gone.
std::string avc1Clip() {
  const std::string mp4 =
      cachedClip("family-avc1.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -g 25 -pix_fmt yuv420p "
                                    "-c:v libx264 -bf 0 -x264-params repeat-headers=1");
  return cachedClip("family-avc1.avi", "-i " + shellQuote(mp4) + " -c copy -tag:v avc1");
}

struct Case {
  std::string name;
  std::string clip;
  std::vector<std::string> args;
  std::string line;       // what the run says of the codec
  std::string codecName;  // ffprobe's name of the preview's video
};

}  // namespace

TEST(CodecFromBytes, HeadlessClipOfEachFamilyPlaysWithoutC) {
  const std::string mpeg4Line = "The video chunks hold MPEG-4 Visual, so the xvid codec is used.\n";
  const std::string h264Line = "The video chunks hold H.264, so the h264 codec is used.\n";
  const std::vector<Case> cases = {
      {"libxvid", familyClip("libxvid", "-c:v libxvid"), {}, mpeg4Line, "mpeg4"},
      {"mpeg4 DIVX", familyClip("divx", "-c:v mpeg4 -vtag DIVX"), {}, mpeg4Line, "mpeg4"},
      {"mpeg4 DX50", familyClip("dx50", "-c:v mpeg4 -vtag DX50"), {}, mpeg4Line, "mpeg4"},
      {"libx264 Annex B", familyClip("x264", "-c:v libx264 -bf 0"), {}, h264Line, "h264"},
      {"libx264 AVC1", avc1Clip(), {}, h264Line, "h264"},
      {"MJPEG", familyClip("mjpeg", "-c:v mjpeg -q:v 5"), {}, "The video chunks hold Motion JPEG, so the mjpg codec is used.\n",
       "mjpeg"},
      // No mark in the bytes: the default stands.
      {"msmpeg4 v3", familyClip("msmpeg4", "-c:v msmpeg4 -q:v 3"), {}, "Resolution detected: 320 x 240\n",
       "msmpeg4v3"},
      // Told from v3 by a decode at the size given, and without a size by
      // the sweep that finds none as div3.
      {"msmpeg4 v2", familyClip("msmpeg4v2", "-c:v msmpeg4v2 -q:v 3"), {"-h", "320", "-v", "240"},
       "The start keyframe decodes as mp42 and not as div3, so the mp42 codec is used.\n", "msmpeg4v2"},
      {"msmpeg4 v2, size unknown", familyClip("msmpeg4v2", "-c:v msmpeg4v2 -q:v 3"), {},
       "No resolution found as div3; trying the mp42 codec.\n", "msmpeg4v2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damaged d{readFileBytes(c.clip), {}};
    zeroHead(d, 16384);
    const Preview p = preview("family", d, c.args);
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    expectLinesInOrder(p.run, {"No codec entered, using default (div3)...\n", c.line});
    EXPECT_EQ(probeStreamField(p.path, "v:0", "codec_name"), c.codecName);
    EXPECT_EQ(probeStreamField(p.path, "v:0", "width"), "320");
    const DecodeReport decoded = decodeWithFfmpeg(p.path);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_GE(decoded.videoFrames, 50);
    ::unlink(p.path.c_str());
  }
}

TEST(CodecFromBytes, PictureInStreamOneBesideSoundInStreamZero) {
  const std::string clip = cachedClip(
      "family-sound-first.avi",
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
      "-map 0:a -map 1:v -c:a libmp3lame -b:a 128k -c:v mpeg4 -vtag XVID -g 25");
  Damaged d{readFileBytes(clip), {}};
  zeroHead(d, 16384);
  const Preview p = preview("sound-first", d, {"-a"});
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  EXPECT_EQ(probeStreamField(p.path, "v:0", "codec_name"), "mpeg4");
  EXPECT_EQ(probeStreamField(p.path, "a:0", "codec_name"), "mp3");
  EXPECT_GE(decodeWithFfmpeg(p.path).videoFrames, 50);
}

TEST(CodecFromBytes, RefusedCountSaysWhatToTry) {
  // xvid chunks judged by the default's rule hold no keyframe.
  Damaged d{readFileBytes(familyClip("divx", "-c:v mpeg4 -vtag DIVX")), {}};
  zeroHead(d, 16384);
  const Preview p = preview("wrong-codec", d, {"-c", "div3"});
  EXPECT_EQ(p.run.status, 1);
  expectLinesInOrder(p.run, {"There are less than 1 keyframes in this file; it has 0.\n",
                             "The video chunks look like MPEG-4 Visual: try -c xvid.\n"});
}
