// SPDX-License-Identifier: GPL-2.0-or-later
// Headerless runs on footage that trips a size search up: fine grain (many
// plausible sizes decode without a failed return), plain areas (letterbox
// bars, a flat card) that look like a decode gone flat, sizes off the
// macroblock grid, and files with only one or two keyframes left.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

enum class Scene { Grain, Dark, Letterbox, FlatCard };

struct Footage {
  std::string codec;  // "div3" or "divx"
  Scene scene;
  std::uint32_t width;
  std::uint32_t height;
  int quantizer;
};

std::string sizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// 6 s at 25 fps with a keyframe every 25 frames. MPEG-4 is written with
// its headers on every keyframe.
std::string footageClip(const Footage& f) {
  const std::string size = sizeText(f.width, f.height);
  std::string source;
  std::string name;
  switch (f.scene) {
    case Scene::Grain:
      name = "grain";
      source = "testsrc2=size=" + size + ":rate=25:duration=6,noise=alls=12";
      break;
    case Scene::Dark:
      name = "dark";
      source = "testsrc2=size=" + size + ":rate=25:duration=6,eq=brightness=-0.3:contrast=0.5,noise=alls=10";
      break;
    case Scene::Letterbox: {
      name = "letterbox";
      const std::uint32_t inner = f.height * 3 / 4 / 2 * 2;
      source = "testsrc2=size=" + sizeText(f.width, inner) + ":rate=25:duration=6,pad=" + std::to_string(f.width) +
               ":" + std::to_string(f.height) + ":0:" + std::to_string((f.height - inner) / 4 * 2);
      break;
    }
    case Scene::FlatCard:
      // A plain card with a box moving over it, so that no two keyframes
      // are alike, as in a real plain scene.
      name = "movingcard";
      source = "color=c=0x3060a0:size=" + size +
               ":rate=25:duration=6[card];color=c=white:size=64x64:rate=25[box];"
               "[card][box]overlay=x='mod(t*60\\,200)':y=40:shortest=1";
      break;
  }
  const std::string codecArgs =
      f.codec == "div3" ? "-c:v msmpeg4 -vtag div3" : "-c:v mpeg4 -vtag DIVX";
  return cachedClip("footage-" + f.codec + "-" + name + "-" + size + "-q" + std::to_string(f.quantizer) + ".avi",
                    "-f lavfi -i \"" + source + "\" " + codecArgs + " -g 25 -q:v " + std::to_string(f.quantizer));
}

std::size_t findStartCode(const Bytes& bytes, std::uint8_t code) {
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
  }
  return bytes.size();
}

// The clip's chunks in index order after `zeroHead` zero bytes, no header,
// no index, stopping before the video chunk numbered `stopAt`. An MPEG-4
// keyframe keeps its headers from its video object start code on, as DivX
// writes them (ffmpeg puts a sequence header in front).
void appendChunks(ChunkFixture& f, const std::string& clip, std::size_t stopAt = SIZE_MAX) {
  const Bytes file = readFileBytes(clip);
  std::size_t video = 0;
  for (const IndexedChunk& c : readAviIndex(clip)) {
    if (c.tag != "00dc") continue;
    if (video++ == stopAt) break;
    Bytes data(file.begin() + c.tagOffset + 8, file.begin() + c.tagOffset + 8 + c.size);
    if (c.keyframe() && data.size() > 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB0) {
      data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(findStartCode(data, 0x00)));
    }
    f.chunk(c.tag, data, data.size() & 1);
  }
}

std::string headerless(const std::string& name, const std::string& clip, std::uint32_t zeroHead,
                       std::size_t stopAt = SIZE_MAX) {
  ChunkFixture f;
  f.zeros(zeroHead);
  appendChunks(f, clip, stopAt);
  return saveScratch(name + ".avi", f.bytes());
}

// The index position of the n-th keyframe (0-based) among the video chunks.
std::size_t keyframeNumber(const std::string& clip, std::size_t n) {
  std::size_t video = 0;
  for (const IndexedChunk& c : readAviIndex(clip)) {
    if (c.tag != "00dc") continue;
    if (c.keyframe() && n-- == 0) return video;
    ++video;
  }
  return video;
}

struct FootageCase {
  std::string name;
  Footage footage;
  std::uint32_t zeroHead;
  friend void PrintTo(const FootageCase& c, std::ostream* os) { *os << c.name; }
};

// The preview has the size and at least `pictures` frames, all decoding
// without a single error line.
void expectPreviewAt(const CommandResult& run, const std::string& out, std::uint32_t width, std::uint32_t height,
                     int pictures = 50) {
  EXPECT_EQ(probeStreamField(out, "v:0", "width"), std::to_string(width));
  EXPECT_EQ(probeStreamField(out, "v:0", "height"), std::to_string(height));
  const DecodeReport decoded = decodeWithFfmpeg(out);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_GE(decoded.videoFrames, pictures) << run.output.substr(0, 2000);
}

class RealFootageTest : public ::testing::TestWithParam<FootageCase> {};

TEST_P(RealFootageTest, HeaderlessRunFindsTheExactSizeAndPlays) {
  const FootageCase& c = GetParam();
  const Footage& f = c.footage;
  const std::string in = headerless(c.name, footageClip(f), c.zeroHead);
  const std::string out = scratchPath(c.name + "-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-c", f.codec});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
  EXPECT_TRUE(contains(run.output, "\nResolution detected: " + std::to_string(f.width) + " x " +
                                       std::to_string(f.height) + "\n"))
      << run.output.substr(0, 4000);
  // div3 keyframes state no size: an exact size off the grid comes from
  // their padding, and the run says so.
  const std::uint32_t codedWidth = (f.width + 15) / 16 * 16;
  const std::uint32_t codedHeight = (f.height + 15) / 16 * 16;
  EXPECT_EQ(contains(run.output, "\nThe keyframes' picture ends at " + std::to_string(f.width) + " x " +
                                     std::to_string(f.height) + "; the encoder padded it to " +
                                     std::to_string(codedWidth) + " x " + std::to_string(codedHeight) + ".\n"),
            f.codec == "div3" && (codedWidth != f.width || codedHeight != f.height))
      << run.output.substr(0, 4000);
  expectPreviewAt(run, out, f.width, f.height);
}

INSTANTIATE_TEST_SUITE_P(
    Detection, RealFootageTest,
    ::testing::Values(FootageCase{"Div3Grain512x384q3", {"div3", Scene::Grain, 512, 384, 3}, 32768},
                      FootageCase{"Div3Grain352x288q2", {"div3", Scene::Grain, 352, 288, 2}, 8192},
                      FootageCase{"Div3Grain640x480q3", {"div3", Scene::Grain, 640, 480, 3}, 65536},
                      FootageCase{"Div3Grain768x576q5", {"div3", Scene::Grain, 768, 576, 5}, 16384},
                      FootageCase{"Div3Letterbox720x304q3", {"div3", Scene::Letterbox, 720, 304, 3}, 16384},
                      FootageCase{"Div3Card512x384q3", {"div3", Scene::FlatCard, 512, 384, 3}, 8192},
                      // A plain card decodes as cleanly at a size of as many
                      // macroblocks, which the search may meet first: 1024 x 432
                      // for 768 x 576, 1024 x 192 for 512 x 384 (and the other
                      // way round, which must not be taken).
                      FootageCase{"Div3Card768x576q3", {"div3", Scene::FlatCard, 768, 576, 3}, 16384},
                      FootageCase{"Div3Card1024x192q3", {"div3", Scene::FlatCard, 1024, 192, 3}, 8192},
                      FootageCase{"DivxLetterbox640x480q3", {"divx", Scene::Letterbox, 640, 480, 3}, 32768},
                      FootageCase{"DivxLetterbox512x384q3", {"divx", Scene::Letterbox, 512, 384, 3}, 8192},
                      FootageCase{"DivxLetterbox720x304q2", {"divx", Scene::Letterbox, 720, 304, 2}, 16384},
                      FootageCase{"DivxCard352x288q3", {"divx", Scene::FlatCard, 352, 288, 3}, 8192},
                      FootageCase{"DivxGrain768x576q5", {"divx", Scene::Grain, 768, 576, 5}, 65536},
                      // Off the macroblock grid: the padding repeats the last
                      // rows; a VOL states the size of every divx keyframe.
                      FootageCase{"Div3Grain640x360q3", {"div3", Scene::Grain, 640, 360, 3}, 16384},
                      FootageCase{"Div3Grain720x404q3", {"div3", Scene::Grain, 720, 404, 3}, 8192},
                      FootageCase{"Div3Grain512x216q3", {"div3", Scene::Grain, 512, 216, 3}, 4096},
                      FootageCase{"Div3Grain608x342q3", {"div3", Scene::Grain, 608, 342, 3}, 32768},
                      FootageCase{"Div3Grain600x340q3", {"div3", Scene::Grain, 600, 340, 3}, 8192},
                      FootageCase{"Div3Dark640x360q3", {"div3", Scene::Dark, 640, 360, 3}, 8192},
                      FootageCase{"Div3Letterbox640x480q3", {"div3", Scene::Letterbox, 640, 480, 3}, 8192},
                      FootageCase{"DivxGrain640x360q3", {"divx", Scene::Grain, 640, 360, 3}, 8192},
                      FootageCase{"DivxGrain720x404q3", {"divx", Scene::Grain, 720, 404, 3}, 16384},
                      FootageCase{"DivxGrain512x216q3", {"divx", Scene::Grain, 512, 216, 3}, 4096},
                      FootageCase{"DivxGrain608x342q3", {"divx", Scene::Grain, 608, 342, 3}, 8192},
                      FootageCase{"DivxGrain600x340q3", {"divx", Scene::Grain, 600, 340, 3}, 16384},
                      FootageCase{"DivxGrain640x480q3", {"divx", Scene::Grain, 640, 480, 3}, 8192},
                      FootageCase{"DivxGrain512x384q3", {"divx", Scene::Grain, 512, 384, 3}, 4096}),
    [](const auto& info) { return info.param.name; });

// Forced detection on an intact file finds the size its header gives.
TEST(RealFootage, ForcedDetectionOnAnIntactGrainyClip) {
  const std::string clip = footageClip({"div3", Scene::Grain, 512, 384, 3});
  const std::string out = scratchPath("forced-grain-preview.avi");
  const CommandResult run = runKinotrail({clip, out, "-f"});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
  EXPECT_TRUE(contains(run.output, "\nResolution detected: 512 x 384\n")) << run.output.substr(0, 4000);
  expectPreviewAt(run, out, 512, 384);
}

// The picture ends inside its macroblocks only where every agreeing
// keyframe shows it: a first keyframe whose picture fills all 368 rows keeps
// the size at 640 x 368 for the 640 x 360 keyframes after it.
TEST(RealFootage, AKeyframeWithoutPaddingKeepsTheCodedSize) {
  const std::string full = footageClip({"div3", Scene::Grain, 640, 368, 3});
  const std::string padded = footageClip({"div3", Scene::Grain, 640, 360, 3});
  ChunkFixture f;
  f.zeros(8192);
  appendChunks(f, full, keyframeNumber(full, 1));
  appendChunks(f, padded);
  const std::string in = saveScratch("mixed-padding.avi", f.bytes());
  const std::string out = scratchPath("mixed-padding-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-c", "div3"});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
  EXPECT_TRUE(contains(run.output, "\nResolution detected: 640 x 368\n")) << run.output.substr(0, 4000);
  expectPreviewAt(run, out, 640, 368);
}

// A cut download that keeps only one or two keyframes: the size they agree
// on is used, with the count of keyframes that gave it.
TEST(RealFootage, OneOrTwoKeyframesLeftStillGiveTheSize) {
  struct Case {
    Footage footage;
    std::size_t keyframesKept;
  };
  const Case cases[] = {{{"div3", Scene::Grain, 512, 384, 3}, 2}, {{"divx", Scene::Letterbox, 640, 480, 3}, 1}};
  for (const Case& c : cases) {
    const Footage& f = c.footage;
    const std::string clip = footageClip(f);
    const std::string name = "sparse-" + f.codec;
    // The file ends with the last delta frame before the next keyframe.
    const std::string in = headerless(name, clip, 4096, keyframeNumber(clip, c.keyframesKept));
    const std::string out = scratchPath(name + "-preview.avi");
    const CommandResult run = runKinotrail({in, out, "-c", f.codec});
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 4000);
    EXPECT_TRUE(contains(run.output, "\nResolution detected: " + std::to_string(f.width) + " x " +
                                         std::to_string(f.height) + " (keyframes agreeing: " +
                                         std::to_string(c.keyframesKept) + "; no more keyframes in this file)\n"))
        << run.output.substr(0, 4000);
    expectPreviewAt(run, out, f.width, f.height, 25 * static_cast<int>(c.keyframesKept));
  }
}

}  // namespace
