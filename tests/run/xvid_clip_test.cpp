// SPDX-License-Identifier: GPL-2.0-or-later
// MPEG-4 ASP clips as Xvid, DivX 5 and FFmpeg write them, damaged the ways
// downloads break and previewed with the xvid codec.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/damaged_preview.h"

namespace {

// 8 s at 25 fps, a keyframe every 25 frames. `flags` choose the fourcc and
// where the stream headers go.
std::string mpeg4Clip(const std::string& name, const std::string& size, const std::string& flags, bool mp3) {
  std::string args = "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=8 ";
  if (mp3) args += "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 ";
  args += "-c:v mpeg4 -g 25 -q:v 3 " + flags;
  if (mp3) args += " -c:a libmp3lame -b:a 128k -ac 2";
  return cachedClip(name + ".avi", args);
}

// Headers (VOS, VO, VOL) in every keyframe, tagged XVID, with MP3.
std::string xvidClip() { return mpeg4Clip("xvid-mp3-704x396", "704x396", "-vtag XVID", true); }
// FFmpeg's own tag (FMP4) and headers, no audio.
std::string fmp4Clip() { return mpeg4Clip("fmp4-640x360", "640x360", "", false); }
// The VOL only in the first frame; later keyframes begin with their I-picture.
std::string firstHeadersClip() { return mpeg4Clip("xvid-first-mp3-640x360", "640x360", "-vtag XVID -strict very", true); }

struct Case {
  std::string name;
  std::function<std::string()> clip;
  std::function<void(Damaged&)> damage;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // printed, in this order
  std::string size;                // of the preview, "" when none is made
};

// Blocks longer than any chunk: each breaks the chain, none leaves a
// damaged payload between intact tags.
void holes(Damaged& d) {
  for (const std::size_t at : {d.bytes.size() / 3, d.bytes.size() / 2, d.bytes.size() * 3 / 4}) {
    zeroRange(d.bytes, at, 64 * 1024);
    d.zeroed.push_back({at, 64 * 1024});
  }
}

const char kXvidLine[] = "Using xvid codec (MPEG-4 ASP: Xvid, DivX 5 and later).\n";

}  // namespace

TEST(XvidClip, DamagedDownloadsPlay) {
  const Case cases[] = {
      {"cut, header names XVID", xvidClip, cut, {},
       {"Resolution is 704 x 396.\n", "The file's header names codec XVID, so the xvid codec is used instead.\n",
        kXvidLine},
       "704x396"},
      {"cut, header names FMP4", fmp4Clip, cut, {},
       {"The file's header names codec FMP4, so the xvid codec is used instead.\n", kXvidLine}, "640x360"},
      {"cut, headers only in the first frame", firstHeadersClip, cut, {},
       {"The file's header names codec XVID, so the xvid codec is used instead.\n"}, "640x360"},
      {"cut and zero head, size off the grid", xvidClip, [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 4); },
       {"-c", "xvid"},
       {kXvidLine, "No resolution entered, prepping for detection scan...\n",
        "states a resolution of 704 x 396.\n", "Resolution detected: 704 x 396\n"},
       "704x396"},
      {"cut and zero head", fmp4Clip, [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() * 3 / 10); }, {"-c", "xvid"},
       {"Resolution detected: 640 x 360\n"}, "640x360"},
      {"cut, holes, no header", fmp4Clip, [](Damaged& d) { cut(d), zeroHead(d, 4096), holes(d); }, {"-c", "xvid"},
       {"Keyframe #1 states a resolution of 640 x 360.\n", "Resolution detected: 640 x 360\n"}, "640x360"},
      {"cut, headers only in the first frame, no header", firstHeadersClip,
       [](Damaged& d) { cut(d), zeroHead(d, 4096); },
       {"-c", "xvid"},
       {"Keyframe #1 states a resolution of 640 x 360.\n", "Resolution detected: 640 x 360\n"}, "640x360"},
      {"headers only in a lost first frame", firstHeadersClip, [](Damaged& d) { zeroHead(d, d.bytes.size() / 4); },
       {"-c", "xvid"},
       {"No keyframe from the start keyframe on carries a video object layer header, which would state the "
        "resolution.\nPlease give the resolution with -h and -v.\n"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = c.clip();
    const auto index = readAviIndex(clip);
    Damaged d{readFileBytes(clip), {}};
    c.damage(d);
    const Expected e = expectedPreview(index, d);
    ASSERT_TRUE(e.damagedKept.empty()) << "no damaged payload is kept";

    const Preview p = preview("xvid-case", d, c.args);
    expectLinesInOrder(p.run, c.lines);
    if (HasFatalFailure()) return;
    if (c.size.empty()) {
      EXPECT_EQ(p.run.status, 1);
      EXPECT_NE(::access(p.path.c_str(), F_OK), 0) << "no preview is made";
      continue;
    }
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    EXPECT_EQ(probeStreamField(p.path, "v:0", "codec_tag_string"), "XVID");
    EXPECT_EQ(probeStreamField(p.path, "v:0", "width") + "x" + probeStreamField(p.path, "v:0", "height"), c.size);
    const DecodeReport decoded = decodeWithFfmpeg(p.path);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    ASSERT_GT(e.kept.size(), 25u);
    EXPECT_EQ(decoded.videoFrames, picturesIn(e));
    expectKept(p, d, e);
    ::unlink(p.path.c_str());
  }
}

TEST(XvidClip, AudioComesAlong) {
  Damaged d{readFileBytes(firstHeadersClip()), {}};
  cut(d);
  zeroHead(d, 4096);
  const Preview p = preview("xvid-audio", d, {"-c", "xvid", "-a"});
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  EXPECT_TRUE(contains(p.run.output, "Audio stream detected: Codec mp3, bitrate 131072, samplerate 44100.\n"));
  EXPECT_EQ(probeStreamField(p.path, "a:0", "codec_name"), "mp3");
  const DecodeReport decoded = decodeWithFfmpeg(p.path);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.videoFrames, picturesIn(expectedPreview(readAviIndex(firstHeadersClip()), d)));
}

TEST(XvidClip, TheDivxRuleSeesThePictureBehindTheHeaders) {
  // Keyframes led by the sequence and layer headers, as current writers
  // make them: the divx codec takes them too, with the header and without.
  Damaged d{readFileBytes(xvidClip()), {}};
  cut(d);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-c", "divx"}, std::vector<std::string>{"-c", "divx", "-f"}}) {
    const Preview p = preview("xvid-as-divx", d, args);
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    EXPECT_TRUE(contains(p.run.output, "The file's header names codec XVID; using divx as given with -c.\n"))
        << p.run.output;
    const DecodeReport decoded = decodeWithFfmpeg(p.path);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(decoded.videoFrames, picturesIn(expectedPreview(readAviIndex(xvidClip()), d)));
  }
}
