// SPDX-License-Identifier: GPL-2.0-or-later
// The contact sheet's choice of pictures, its layout and texts, and its
// tiles from a scripted decompressor, runs of frames and failures included.
#include "common/codec_table.h"
#include "detect/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/scripted_decompressor.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// The sheet of these payloads, each a keyframe of its own tile.
ContactSheet sheetOf(fourcc codec, std::uint32_t width, std::uint32_t height, const std::vector<Bytes>& payloads) {
  SheetContent content;
  for (std::size_t i = 0; i < payloads.size(); ++i) content.tiles.push_back({i, i});
  return makeContactSheet(codec, width, height, content, [&](std::size_t i, bool, std::vector<std::uint8_t>& out) {
    out = payloads.at(i);
    return true;
  });
}

// The grey level at the middle of tile `i` of a sheet without a heading.
int tileLevel(const Bytes& pixels, const SheetLayout& layout, std::size_t i) {
  const int x = kSheetGutter + int(i % 4) * (layout.tileWidth + kSheetGutter) + layout.tileWidth / 2;
  const int y = kSheetGutter + int(i / 4) * (layout.tileHeight + kSheetGutter) + layout.tileHeight / 2;
  return pixels.at((std::size_t(y) * layout.width + x) * 3);
}

// The sheet's pixels as ffmpeg decodes its PNG: RGB24, top-down.
Bytes pixelsOf(const ContactSheet& sheet, const std::string& name) {
  const std::string png = saveScratch(name + ".png", sheet.png);
  const std::string raw = scratchPath(name + ".rgb");
  // Raw RGB24 output has no row padding, so a pixel sits at (y * width + x) * 3.
  const CommandResult made = runCommand("ffmpeg -nostdin -y -v error -i " + shellQuote(png) +
                                        " -pix_fmt rgb24 -f rawvideo " + shellQuote(raw));
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
  // one. A failed run shows up in the caller's size check as well.
  EXPECT_EQ(made.status, 0) << made.output;
  return readFileBytes(raw);
}

}  // namespace

// Up to 16 keyframes are all taken. Beyond that, pick i is i * (n - 1) / 15 rounded to nearest,
// which keeps the first and the last: with 20 keyframes, pick 2 is 38 / 15 = 2.53, so 3.
TEST(ContactSheet, PicksAllOrSixteenSpreadEvenly) {
  struct Case {
    std::size_t keyframes;
    std::vector<std::size_t> picks;
  };
  const Case cases[] = {
      {0, {}},
      {1, {0}},
      {3, {0, 1, 2}},
      {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {17, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16}},
      {20, {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19}},
      {1000, {0, 67, 133, 200, 266, 333, 400, 466, 533, 599, 666, 733, 799, 866, 932, 999}},
  };
  for (const Case& c : cases) EXPECT_EQ(contactSheetPicks(c.keyframes), c.picks) << c.keyframes;
}

TEST(ContactSheet, FramesRunFromTheFirstKeyframeToTheLastFrame) {
  struct Case {
    std::size_t frames;
    std::size_t firstKeyframe;
    std::vector<std::size_t> shown;
  };
  const Case cases[] = {
      {0, 0, {}},
      {3, 3, {}},  // no keyframe
      {3, 0, {0, 1, 2}},
      {6, 2, {2, 3, 4, 5}},  // frames before the first keyframe are not shown
      {100, 0, {0, 7, 13, 20, 26, 33, 40, 46, 53, 59, 66, 73, 79, 86, 92, 99}},
      {2010, 10, {10, 143, 277, 410, 543, 676, 810, 943, 1076, 1209, 1343, 1476, 1609, 1742, 1876, 2009}},
  };
  for (const Case& c : cases) EXPECT_EQ(contactSheetFrames(c.frames, c.firstKeyframe), c.shown) << c.frames;
}

TEST(ContactSheet, TimesAndHeadingLines) {
  const std::pair<double, std::string> times[] = {
      {0, "0:00:00"},      {0.96, "0:00:00"},     {59.99, "0:00:59"}, {754, "0:12:34"},
      {3600, "1:00:00"},   {36000 + 61, "10:01:01"}, {-1, "0:00:00"},  {NAN, "0:00:00"},
  };
  for (const auto& [seconds, label] : times) EXPECT_EQ(sheetTimeLabel(seconds), label) << seconds;

  // 12 pixels a glyph at the sheet's scale, less the last one's spacing:
  // 118 pixels hold 10 glyphs, 117 only 9.
  struct Case {
    std::vector<std::string> lines;
    int width;
    std::vector<std::string> wrapped;
  };
  const Case cases[] = {
      {{"a.avi", "kept 0:01:00"}, 1000, {"a.avi", "kept 0:01:00"}},
      {{"kept 0:01:00  div3"}, 118, {"kept", "0:01:00", "div3"}},
      {{"12345 7890"}, 118, {"12345 7890"}},
      {{"12345 7890"}, 117, {"12345", "7890"}},
      {{"averyveryverylongname.avi"}, 118, {"averyve..."}},
      {{"aa  bb"}, 1000, {"aa  bb"}},  // a separator of two spaces stays
      {{"", "x"}, 1000, {"x"}},
      {{"x"}, 5, {}},
      {{"\xD0\xA4\xD0\xB8\xD0\xBB\xD1\x8C\xD0\xBC.avi\t\x7F"}, 1000, {"?????.avi??"}},  // one '?' a character
  };
  for (const Case& c : cases) EXPECT_EQ(wrapSheetText(c.lines, c.width), c.wrapped) << c.width;
}

TEST(ContactSheet, LayoutKeepsTheAspectFourToARow) {
  struct Case {
    std::uint32_t width, height;
    std::size_t tiles;
    int tileHeight, columns, rows, sheetWidth, sheetHeight;
    std::size_t headingLines = 0;
  };
  const Case cases[] = {
      {352, 288, 1, 196, 1, 1, 248, 204},    {352, 288, 3, 196, 3, 1, 736, 204},  {640, 480, 4, 180, 4, 1, 980, 188},
      {640, 480, 5, 180, 4, 2, 980, 372},    {640, 480, 16, 180, 4, 4, 980, 740}, {512, 384, 9, 180, 4, 3, 980, 556},
      {1080, 1920, 1, 427, 1, 1, 248, 435},   // taller than wide
      {176, 1000, 1, 480, 1, 1, 248, 488},    // more than twice as tall: squeezed
      {16, 8192, 16, 480, 4, 4, 980, 1940},
      {8000, 16, 2, 1, 2, 1, 492, 9},         // flat: at least one row of pixels
      {640, 480, 16, 180, 4, 4, 980, 740 + 2 * 18, 2},  // a heading: 18 rows a line
  };
  for (const Case& c : cases) {
    const SheetLayout layout = contactSheetLayout(c.width, c.height, c.tiles, c.headingLines);
    EXPECT_EQ(layout.tileWidth, 240);
    EXPECT_EQ(layout.tileHeight, c.tileHeight) << c.width << "x" << c.height;
    EXPECT_EQ(layout.columns, c.columns) << c.tiles;
    EXPECT_EQ(layout.rows, c.rows) << c.tiles;
    EXPECT_EQ(layout.width, c.sheetWidth) << c.tiles;
    EXPECT_EQ(layout.height, c.sheetHeight) << c.tiles;
  }
}

// Tiles in order of the payloads; a decode that fails, faults or has nothing
// to decode leaves its tile dark, and the rest of the sheet is dark ground.
TEST(ContactSheet, UndecodableKeyframesLeaveDarkTiles) {
  // Shared by the answer and the painter. The answer counts the call before the picture is
  // painted, so the first picture gets level 40, the third 120 and the fifth 200.
  auto calls = std::make_shared<int>(0);
  ScriptedCodec codec(kCodecDiv3, [calls](std::uint32_t, std::uint32_t) -> long {
    ++*calls;
    if (*calls == 2) return ICERR_ERROR;
    if (*calls == 4) return ScriptedCodec::kFault;
    return ICERR_OK;
  });
  // Each picture is one grey level, 40 times the call's number.
  codec.paintWith([calls](std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    // Rows of a 24-bit bitmap are padded to a multiple of four bytes; the fill covers the padding
    // too.
    std::fill_n(picture, (width * 3 + 3) / 4 * 4 * height, static_cast<std::uint8_t>(40 * *calls));
  });
  const std::vector<Bytes> payloads = {payload(64, 5), payload(64, 5), payload(64, 5),
                                       payload(64, 5), payload(64, 5), Bytes{}};
  const ContactSheet sheet = sheetOf(kCodecDiv3, 64, 48, payloads);
  ASSERT_EQ(sheet.status, SheetStatus::Made);
  // The second payload is rejected, the fourth faults and the sixth is empty.
  EXPECT_EQ(sheet.darkTiles, 3u);
  EXPECT_EQ(*calls, 5) << "nothing is decoded for an empty payload";
  ASSERT_EQ(sheet.layout.width, 980);
  ASSERT_EQ(sheet.layout.height, 4 + 2 * (180 + 4));

  const Bytes pixels = pixelsOf(sheet, "scripted-sheet");
  ASSERT_EQ(pixels.size(), std::size_t(980) * 372 * 3);
  // Six payloads fill two rows of four places. The last two places have no tile and must look like
  // the ground.
  const std::uint8_t tileLevels[] = {40, kSheetDark, 120, kSheetDark, 200, kSheetDark, kSheetDark, kSheetDark};
  for (int y = 0; y < 372; ++y) {
    for (int x = 0; x < 980; ++x) {
      // Tiles repeat every 244 pixels across and 184 down, starting at 4. Column 243 is the last
      // of the first tile, and 244 to 247 are the gap.
      const bool inTile = x >= 4 && y >= 4 && (x - 4) % 244 < 240 && (y - 4) % 184 < 180;
      // Row times four plus column: at x = 10, y = 190 that is 1 * 4 + 0, the fifth tile, level
      // 200.
      const std::uint8_t level = inTile ? tileLevels[(y - 4) / 184 * 4 + (x - 4) / 244] : kSheetDark;
      const std::uint8_t* p = pixels.data() + (std::size_t(y) * 980 + x) * 3;
      // ASSERT stops at the first wrong pixel; EXPECT could report up to 364560 of them.
      ASSERT_TRUE(p[0] == level && p[1] == level && p[2] == level) << x << "," << y << " is " << int(p[0]);
    }
  }
}

// A run goes from its keyframe through every frame up to its tile's, tiles
// of one keyframe share it, and each frame is read once, in order. A
// dropped frame keeps the picture before it; a fault ends the run, and
// its tiles stay dark up to the next keyframe.
TEST(ContactSheet, TilesAreDecodedFromTheirKeyframeForward) {
  struct Case {
    const char* name;
    int faultAt;  // the run call that faults, 0 for none
    std::vector<int> levels;
    std::vector<int> fed;
    std::vector<std::size_t> asked;
  };
  const Case cases[] = {
      {"clean", 0, {10, 20, 30, 30, 50, 60}, {-10, 20, 30, -50, 60}, {0, 1, 2, 3, 4, 5}},
      {"fault", 3, {10, 20, kSheetDark, kSheetDark, 50, 60}, {-10, 20, 30, -50, 60}, {0, 1, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto calls = std::make_shared<int>(0);
    ScriptedCodec codec(kCodecDiv3, [calls, &c](std::uint32_t, std::uint32_t) -> long {
      return ++*calls == c.faultAt ? ScriptedCodec::kFault : ICERR_OK;
    });
    codec.decodeRuns();
    // Frames 0 and 4 are keyframes; frame 3 was dropped.
    const std::vector<Bytes> frames = {payload(64, 10), payload(64, 20), payload(64, 30),
                                       Bytes{},         payload(64, 50), payload(64, 60)};
    SheetContent content;
    content.tiles = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {4, 4}, {4, 5}};
    std::vector<std::size_t> asked;
    const ContactSheet sheet =
        makeContactSheet(kCodecDiv3, 64, 48, content, [&](std::size_t frame, bool first, std::vector<std::uint8_t>& out) {
          EXPECT_EQ(first, frame == 0 || frame == 4) << frame;
          asked.push_back(frame);
          out = frames.at(frame);
          return true;
        });
    ASSERT_EQ(sheet.status, SheetStatus::Made);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(codec.runFrames(), c.fed);
    EXPECT_EQ(sheet.decodedFrames, c.fed.size());
    const Bytes pixels = pixelsOf(sheet, std::string("run-sheet-") + c.name);
    std::vector<int> levels;
    for (std::size_t i = 0; i < frames.size(); ++i) levels.push_back(tileLevel(pixels, sheet.layout, i));
    EXPECT_EQ(levels, c.levels);
  }
}

// A picture meant to be seen turned (a display matrix) is tiled turned: its
// tile has the turned shape, and the bright top-left quarter of the stored
// picture lands where the turn takes it.
TEST(ContactSheet, TilesShowThePictureTurned) {
  ScriptedCodec codec(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
  // Bottom-up BGR rows: the top rows of the picture come last.
  codec.paintWith([](std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
      const std::uint32_t y = height - 1 - row;
      for (std::uint32_t x = 0; x < width; ++x) {
        std::fill_n(picture + row * stride + x * 3, 3, y < height / 2 && x < width / 2 ? 0xFF : 0x00);
      }
    }
  });
  struct Case {
    int turn;
    int tileHeight;
    const char* bright;  // the quarter of the tile that is: "TL", "TR", "BR", "BL"
  };
  const Case cases[] = {{0, 180, "TL"}, {90, 320, "TR"}, {180, 180, "BR"}, {270, 320, "BL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turn);
    SheetContent content;
    content.tiles = {{0, 0}};
    const ContactSheet sheet = makeContactSheet(kCodecDiv3, 64, 48, content,
                                                [](std::size_t, bool, std::vector<std::uint8_t>& out) {
                                                  out = payload(64, 5);
                                                  return true;
                                                },
                                                c.turn);
    ASSERT_EQ(sheet.status, SheetStatus::Made);
    EXPECT_EQ(sheet.darkTiles, 0u);
    EXPECT_EQ(sheet.layout.tileWidth, 240);
    ASSERT_EQ(sheet.layout.tileHeight, c.tileHeight);
    const Bytes pixels = pixelsOf(sheet, "turned-sheet-" + std::to_string(c.turn));
    const std::pair<const char*, std::pair<int, int>> quarters[] = {
        {"TL", {60, c.tileHeight / 4}}, {"TR", {180, c.tileHeight / 4}},
        {"BL", {60, c.tileHeight * 3 / 4}}, {"BR", {180, c.tileHeight * 3 / 4}}};
    for (const auto& [name, at] : quarters) {
      const std::size_t offset =
          (std::size_t(kSheetGutter + at.second) * sheet.layout.width + kSheetGutter + at.first) * 3;
      ASSERT_LT(offset, pixels.size());
      EXPECT_EQ(pixels[offset] > 0x80, std::string(name) == c.bright) << name;
    }
  }
}

TEST(ContactSheet, NoSheetWithoutSizeKeyframesOrDecoder) {
  ScriptedCodec codec(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
  const std::vector<Bytes> one = {payload(64, 5)};
  EXPECT_EQ(sheetOf(kCodecDiv3, 0, 0, one).status, SheetStatus::NoSize);
  // One zero dimension is enough to count as no size.
  EXPECT_EQ(sheetOf(kCodecDiv3, 64, 0, one).status, SheetStatus::NoSize);
  EXPECT_EQ(sheetOf(kCodecDiv3, 64, 48, {}).status, SheetStatus::NoKeyframes);
  EXPECT_EQ(sheetOf(makeFourcc("xxxx"), 64, 48, one).status, SheetStatus::NoDecoder);
  // Refused only now, so the results above were reached with a decoder that opens.
  codec.refuseToOpen();
  const ContactSheet refused = sheetOf(kCodecDiv3, 64, 48, one);
  EXPECT_EQ(refused.status, SheetStatus::NoDecoder);
  EXPECT_TRUE(refused.png.empty());
}
