// SPDX-License-Identifier: GPL-2.0-or-later
// Contact sheets (-t) of real damaged clips, checked against ffmpeg's own
// decode of the preview's frames scaled to the tile size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detect/bitmap_font.h"
#include "detect/contact_sheet.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

constexpr int kTileWidth = 240;
constexpr int kTileHeight = 196;  // 240 * 288 / 352, rounded
constexpr int kGutter = 4;
constexpr std::uint8_t kDark = 0x20;
// A line of the heading.
constexpr int kHeadingLine = 18;
// The rows at a tile's foot that its time may cover.
constexpr int kLabelBand = 18;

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

// The tiles' top left corners of a sheet `width` pixels wide whose heading
// takes `heading` rows.
int tileLeft(int column) { return kGutter + column * (kTileWidth + kGutter); }
int tileTop(int row, int heading) { return kGutter + heading + row * (kTileHeight + kGutter); }

// True when every pixel outside the tiles in use and the heading band is
// the dark ground.
bool groundIsDark(const Bytes& sheet, int width, int height, int heading, int tiles) {
  for (int y = kGutter + heading; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int column = (x - kGutter) / (kTileWidth + kGutter);
      const int row = (y - kGutter - heading) / (kTileHeight + kGutter);
      const bool inTile = x >= kGutter && (x - kGutter) % (kTileWidth + kGutter) < kTileWidth &&
                          (y - kGutter - heading) % (kTileHeight + kGutter) < kTileHeight && row * 4 + column < tiles;
      const std::uint8_t* p = sheet.data() + (std::size_t(y) * width + x) * 3;
      if (!inTile && (p[0] != kDark || p[1] != kDark || p[2] != kDark)) return false;
    }
  }
  return true;
}

// The tile at `column`, `row` of a sheet `width` pixels wide, without the
// band at its foot where its time is written.
Bytes tileOf(const Bytes& sheet, int width, int heading, int column, int row) {
  Bytes tile;
  const int left = tileLeft(column);
  const int top = tileTop(row, heading);
  for (int y = top; y < top + kTileHeight - kLabelBand; ++y) {
    const auto start = sheet.begin() + (std::size_t(y) * width + left) * 3;
    tile.insert(tile.end(), start, start + kTileWidth * 3);
  }
  return tile;
}

// The same part of ffmpeg's picture of one frame.
Bytes framePart(const Bytes& frames, std::size_t frame) {
  const std::size_t rowBytes = std::size_t(kTileWidth) * 3;
  const auto start = frames.begin() + rowBytes * kTileHeight * frame;
  return Bytes(start, start + rowBytes * (kTileHeight - kLabelBand));
}

// The video frames of the clip whose tags lie at or past `from` before
// its first keyframe there, or before its `keyframe`-th keyframe (1-based)
// when one is given: where a preview from that keyframe begins in the
// clip.
std::size_t framesBefore(const std::string& clip, std::uint32_t from, std::size_t keyframe = 1) {
  std::size_t frames = 0, keyframes = 0;
  for (const IndexedChunk& c : readAviIndex(clip)) {
    if (c.tag.substr(2) != "dc" || c.tagOffset < from) continue;
    if (c.keyframe() && ++keyframes == keyframe) return frames;
    ++frames;
  }
  ADD_FAILURE() << "no such keyframe";
  return 0;
}

// The time a tile of frame `frame` at `rate` shows, as the sheet writes it.
std::string timeAt(std::size_t frame, double rate) {
  const unsigned seconds = unsigned(double(frame) / rate);
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// The label at the foot of the tile at `column`, `row` as the sheet's font
// draws `text`, white on a black box, compared pixel for pixel.
bool labelReads(const Bytes& sheet, int width, int heading, int column, int row, const std::string& text) {
  const int boxWidth = textWidth(text, kSheetTextScale) + 2 * kSheetLabelPad;
  const int boxHeight = kGlyphHeight * kSheetTextScale + 2 * kSheetLabelPad;
  Bytes expected(std::size_t(boxWidth) * boxHeight * 3, kSheetLabelBox);
  drawText(RgbRegion{expected.data(), boxWidth, boxHeight, boxWidth * 3}, kSheetLabelPad, kSheetLabelPad, text,
           kSheetTextScale, kSheetText);
  const int left = tileLeft(column);
  const int top = tileTop(row, heading) + kTileHeight - boxHeight;
  for (int y = 0; y < boxHeight; ++y) {
    const auto start = sheet.begin() + (std::size_t(top + y) * width + left) * 3;
    if (!std::equal(start, start + boxWidth * 3, expected.begin() + std::size_t(y) * boxWidth * 3)) return false;
  }
  return true;
}

// The frames ffprobe counts in the first video stream.
std::size_t videoFrames(const std::string& path) {
  const CommandResult probe = runCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                         "stream=nb_read_packets -of csv=p=0 " + shellQuote(path));
  return std::size_t(std::stoul(probe.output));
}

// The frames a sheet of `frames` frames shows: all up to 16, else 16
// spread evenly from the first to the last, rounded.
std::vector<std::size_t> shownFrames(std::size_t frames) {
  std::vector<std::size_t> shown;
  const std::size_t count = std::min<std::size_t>(frames, 16);
  for (std::size_t i = 0; i < count; ++i) {
    shown.push_back(frames <= 16 ? i : std::size_t(std::lround(double(i) * double(frames - 1) / 15.0)));
  }
  return shown;
}

struct SheetCase {
  const char* name;
  std::string input;
  std::vector<std::string> options;
  bool spreadApart;  // the frames shown lie far enough apart to differ
  std::size_t framesBefore;  // the input's frames before the preview's first
};

}  // namespace

// Each tile is the frame at its time as ffmpeg decodes and scales it: on
// a clip with a keyframe every 5 frames, and on a half-downloaded clip of
// one group of pictures, whose tiles all decode forward from its one
// keyframe. Its label is its time in the input: what the preview left out
// before its first frame counts (frames after a zero-filled head, or
// before the keyframe -k names).
TEST(ContactSheetClip, TilesAreTheFramesAtTheirTimesAsFfmpegScalesThem) {
  Bytes longGop = readFileBytes(cachedClip("xvid-352x288-onegop.avi",
                                           "-f lavfi -i testsrc2=size=352x288:rate=25:duration=8 "
                                           "-c:v mpeg4 -vtag XVID -g 300 -bf 0 -q:v 4"));
  truncateTo(longGop, longGop.size() * 6 / 10);
  const std::size_t afterHead = framesBefore(sheetClip(), 64 << 10);
  ASSERT_GT(afterHead, 0u) << "delta frames survive the zeroed head";
  const SheetCase cases[] = {
      {"two keyframes", zeroHeadedClip("sheet-in.avi"), {"-n", "2", "-h", "352", "-v", "288"}, false, afterHead},
      {"twenty keyframes, detected, audio", zeroHeadedClip("sheet-in.avi"), {"-n", "20", "-a"}, true, afterHead},
      {"one group of pictures", saveScratch("sheet-onegop.avi", longGop), {}, true, 0},
      {"from the eleventh keyframe", sheetClip(), {"-k", "11", "-n", "4"}, true, framesBefore(sheetClip(), 0, 11)},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = scratchPath("sheet-out.avi");
    const std::string sheet = scratchPath("sheet-out.png");
    std::vector<std::string> args = {c.input, out, "-t"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
    const std::size_t frames = videoFrames(out);
    const double rate = probeFrameRate(out);
    ASSERT_GT(rate, 0.0);
    const std::vector<std::size_t> shown = shownFrames(frames);
    ASSERT_GE(shown.size(), 4u) << "every case fills a row";
    EXPECT_NE(run.output.find("Contact sheet of " + std::to_string(shown.size()) + " pictures written to " + sheet +
                              ".\n"),
              std::string::npos)
        << run.output;

    EXPECT_EQ(probeStreamField(sheet, "v:0", "codec_name"), "png");
    const int rows = int(shown.size() + 3) / 4;
    const int width = kGutter + 4 * (kTileWidth + kGutter);
    EXPECT_EQ(probeStreamField(sheet, "v:0", "width"), std::to_string(width));
    // The heading takes whole lines of 18 rows: the name and what was kept,
    // on two lines or three.
    const int height = std::atoi(probeStreamField(sheet, "v:0", "height").c_str());
    const int kHeading = height - kGutter - rows * (kTileHeight + kGutter);
    ASSERT_TRUE(kHeading == 2 * kHeadingLine || kHeading == 3 * kHeadingLine) << height;

    const Bytes pixels = rawRgb(sheet, "", "");
    ASSERT_EQ(pixels.size(), std::size_t(width) * height * 3);
    EXPECT_TRUE(groundIsDark(pixels, width, height, kHeading, int(shown.size())));
    const bool headingWritten = std::count(pixels.begin(), pixels.begin() + std::size_t(width) * kHeading * 3,
                                           kSheetText) > 100;
    EXPECT_TRUE(headingWritten);
    // ffmpeg's most faithful scaling to the tile size, chroma at full resolution.
    const Bytes reference =
        rawRgb(out, "", "-vf scale=240:196:flags=bicubic+accurate_rnd+full_chroma_int -fps_mode passthrough");
    ASSERT_EQ(reference.size(), std::size_t(kTileWidth) * kTileHeight * 3 * frames);
    for (std::size_t t = 0; t < shown.size(); ++t) {
      const int column = int(t % 4), row = int(t / 4);
      EXPECT_GT(psnr(tileOf(pixels, width, kHeading, column, row), framePart(reference, shown[t])), 30.0)
          << "tile " << t << " of frame " << shown[t];
      const std::string time = timeAt(c.framesBefore + shown[t], rate);
      EXPECT_TRUE(labelReads(pixels, width, kHeading, column, row, time)) << "tile " << t << " reads " << time;
    }
    // A tile is its own frame, not just any: the one shown next differs.
    if (c.spreadApart) {
      EXPECT_LT(psnr(tileOf(pixels, width, kHeading, 0, 0), framePart(reference, shown[1])), 30.0);
      EXPECT_LT(psnr(tileOf(pixels, width, kHeading, 3, 0), framePart(reference, shown[2])), 30.0);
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
