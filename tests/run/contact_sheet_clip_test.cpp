// SPDX-License-Identifier: GPL-2.0-or-later
// Contact sheets (-t) of real damaged clips, checked against ffmpeg's own
// decode of the preview's keyframes scaled to the tile size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

constexpr int kTileWidth = 240;
constexpr int kTileHeight = 196;  // 240 * 288 / 352, rounded
constexpr int kGutter = 4;
constexpr std::uint8_t kDark = 0x20;

// 6 s at 25 fps with a keyframe every 5 frames (30 keyframes) and MP3 audio.
std::string sheetClip() {
  return cachedClip("div3-mp3-352x288-g5.avi",
                    "-f lavfi -i testsrc2=size=352x288:rate=25:duration=6 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 "
                    "-c:v msmpeg4 -vtag div3 -g 5 -q:v 3 -c:a libmp3lame -b:a 128k -ac 2");
}

// The clip with its head (header and first frames) zeroed, as a scratch file.
std::string zeroHeadedClip(const std::string& name) {
  Bytes bytes = readFileBytes(sheetClip());
  zeroRange(bytes, 0, 64 << 10);
  return saveScratch(name, bytes);
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// What ffmpeg makes of `path` as raw RGB24 frames, filtered by `options`.
Bytes rawRgb(const std::string& path, const std::string& inputOptions, const std::string& filter) {
  const std::string raw = path + ".rgb";
  const CommandResult made = runCommand("ffmpeg -nostdin -y -v error " + inputOptions + " -i " + shellQuote(path) +
                                        " " + filter + " -pix_fmt rgb24 -f rawvideo " + shellQuote(raw));
  EXPECT_EQ(made.status, 0) << made.output;
  return readFileBytes(raw);
}

double psnr(const Bytes& a, const Bytes& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// The tile at `column`, `row` of a sheet `width` pixels wide.
Bytes tileOf(const Bytes& sheet, int width, int column, int row) {
  Bytes tile;
  const int left = kGutter + column * (kTileWidth + kGutter);
  const int top = kGutter + row * (kTileHeight + kGutter);
  for (int y = top; y < top + kTileHeight; ++y) {
    const auto start = sheet.begin() + (std::size_t(y) * width + left) * 3;
    tile.insert(tile.end(), start, start + kTileWidth * 3);
  }
  return tile;
}

// True when every pixel outside the tiles in use is the dark ground.
bool groundIsDark(const Bytes& sheet, int width, int height, int tiles) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int column = (x - kGutter) / (kTileWidth + kGutter);
      const int row = (y - kGutter) / (kTileHeight + kGutter);
      const bool inTile = x >= kGutter && y >= kGutter && (x - kGutter) % (kTileWidth + kGutter) < kTileWidth &&
                          (y - kGutter) % (kTileHeight + kGutter) < kTileHeight && row * 4 + column < tiles;
      const std::uint8_t* p = sheet.data() + (std::size_t(y) * width + x) * 3;
      if (!inTile && (p[0] != kDark || p[1] != kDark || p[2] != kDark)) return false;
    }
  }
  return true;
}

struct SheetCase {
  int keyframes;           // kept in the preview (-n)
  bool detected;           // size by detection and audio kept (-a), else -h and -v
  std::vector<int> shown;  // positions of the keyframes on the sheet
  int columns;
  int rows;
};

}  // namespace

TEST(ContactSheetClip, TilesAreTheKeyframesAsFfmpegScalesThem) {
  const std::vector<int> spread = {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19};
  const SheetCase cases[] = {
      {1, false, {0}, 1, 1},
      {3, false, {0, 1, 2}, 3, 1},
      {4, false, {0, 1, 2, 3}, 4, 1},
      {20, true, spread, 4, 4},
  };
  const std::string in = zeroHeadedClip("sheet-in.avi");
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.keyframes);
    const std::string out = scratchPath("sheet-" + std::to_string(c.keyframes) + ".avi");
    const std::string sheet = scratchPath("sheet-" + std::to_string(c.keyframes) + ".png");
    std::vector<std::string> args = {in, out, "-t", "-n", std::to_string(c.keyframes)};
    const std::vector<std::string> extra =
        c.detected ? std::vector<std::string>{"-a"} : std::vector<std::string>{"-h", "352", "-v", "288"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Contact sheet of " + std::to_string(c.shown.size()) + " keyframes written to " + sheet +
                              ".\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
    if (c.detected) {
      EXPECT_EQ(probeStreamField(out, "a:0", "codec_name"), "mp3");
      EXPECT_EQ(probeStreamField(out, "v:0", "width"), "352");
    }

    EXPECT_EQ(probeStreamField(sheet, "v:0", "codec_name"), "png");
    const int width = kGutter + c.columns * (kTileWidth + kGutter);
    const int height = kGutter + c.rows * (kTileHeight + kGutter);
    EXPECT_EQ(probeStreamField(sheet, "v:0", "width"), std::to_string(width));
    EXPECT_EQ(probeStreamField(sheet, "v:0", "height"), std::to_string(height));

    const Bytes pixels = rawRgb(sheet, "", "");
    ASSERT_EQ(pixels.size(), std::size_t(width) * height * 3);
    EXPECT_TRUE(groundIsDark(pixels, width, height, int(c.shown.size())));
    // ffmpeg's most faithful scaling to the tile size, chroma at full resolution.
    const Bytes reference = rawRgb(
        out, "-skip_frame nokey", "-vf scale=240:196:flags=bicubic+accurate_rnd+full_chroma_int -fps_mode passthrough");
    const std::size_t frameBytes = std::size_t(kTileWidth) * kTileHeight * 3;
    ASSERT_EQ(reference.size(), frameBytes * c.keyframes);
    for (std::size_t t = 0; t < c.shown.size(); ++t) {
      const Bytes expected(reference.begin() + frameBytes * c.shown[t],
                           reference.begin() + frameBytes * (c.shown[t] + 1));
      EXPECT_GT(psnr(tileOf(pixels, width, int(t % 4), int(t / 4)), expected), 30.0) << "tile " << t;
    }
    // A tile is its own keyframe, not just any: neighbours differ.
    if (c.shown.size() > 1) {
      const Bytes second(reference.begin() + frameBytes * c.shown[1],
                         reference.begin() + frameBytes * (c.shown[1] + 1));
      EXPECT_LT(psnr(tileOf(pixels, width, 0, 0), second), 30.0);
    }
  }
}

TEST(ContactSheetClip, NoSheetWithoutTheSwitch) {
  const std::string in = zeroHeadedClip("nosheet-in.avi");
  const std::string out = scratchPath("nosheet.avi");
  const CommandResult run = runKinotrail({in, out, "-h", "352", "-v", "288", "-n", "2"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(exists(scratchPath("nosheet.png")));
  EXPECT_EQ(run.output.find("ontact sheet"), std::string::npos);
}

// A sheet whose name is the preview's or the input's is refused; both stay.
TEST(ContactSheetClip, SheetNeverReplacesThePreviewOrTheInput) {
  const std::string in = zeroHeadedClip("keep.png");
  const Bytes input = readFileBytes(in);
  struct Case {
    std::string out;
    std::string kept;  // the file the sheet would have replaced
  };
  const Case cases[] = {{scratchPath("self.png"), scratchPath("self.png")}, {scratchPath("keep.avi"), in}};
  for (const Case& c : cases) {
    const CommandResult run = runKinotrail({in, c.out, "-h", "352", "-v", "288", "-n", "2", "-t"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" failed: it would replace " + c.kept + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(probeStreamField(c.out, "v:0", "codec_name"), "msmpeg4v3");
    EXPECT_EQ(readFileBytes(in), input);
  }
}
