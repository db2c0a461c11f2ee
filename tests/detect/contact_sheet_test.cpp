// SPDX-License-Identifier: GPL-2.0-or-later
// The contact sheet's choice of keyframes, its layout, and its tiles from a
// scripted decompressor, failures included.
#include "common/codec_table.h"
#include "detect/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/scripted_decompressor.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// The sheet of these payloads.
ContactSheet sheetOf(fourcc codec, std::uint32_t width, std::uint32_t height, const std::vector<Bytes>& payloads) {
  return makeContactSheet(codec, width, height, payloads.size(), [&](std::size_t i, std::vector<std::uint8_t>& out) {
    out = payloads.at(i);
    return true;
  });
}

// The sheet's pixels as ffmpeg decodes its PNG: RGB24, top-down.
Bytes pixelsOf(const ContactSheet& sheet, const std::string& name) {
  const std::string png = saveScratch(name + ".png", sheet.png);
  const std::string raw = scratchPath(name + ".rgb");
  const CommandResult made = runCommand("ffmpeg -nostdin -y -v error -i " + shellQuote(png) +
                                        " -pix_fmt rgb24 -f rawvideo " + shellQuote(raw));
  EXPECT_EQ(made.status, 0) << made.output;
  return readFileBytes(raw);
}

}  // namespace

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

TEST(ContactSheet, LayoutKeepsTheAspectFourToARow) {
  struct Case {
    std::uint32_t width, height;
    std::size_t tiles;
    int tileHeight, columns, rows, sheetWidth, sheetHeight;
  };
  const Case cases[] = {
      {352, 288, 1, 196, 1, 1, 248, 204},    {352, 288, 3, 196, 3, 1, 736, 204},  {640, 480, 4, 180, 4, 1, 980, 188},
      {640, 480, 5, 180, 4, 2, 980, 372},    {640, 480, 16, 180, 4, 4, 980, 740}, {512, 384, 9, 180, 4, 3, 980, 556},
      {1080, 1920, 1, 427, 1, 1, 248, 435},   // taller than wide
      {176, 1000, 1, 480, 1, 1, 248, 488},    // more than twice as tall: squeezed
      {16, 8192, 16, 480, 4, 4, 980, 1940},
      {8000, 16, 2, 1, 2, 1, 492, 9},         // flat: at least one row of pixels
  };
  for (const Case& c : cases) {
    const SheetLayout layout = contactSheetLayout(c.width, c.height, c.tiles);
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
  auto calls = std::make_shared<int>(0);
  ScriptedCodec codec(kCodecDiv3, [calls](std::uint32_t, std::uint32_t) -> long {
    ++*calls;
    if (*calls == 2) return ICERR_ERROR;
    if (*calls == 4) return ScriptedCodec::kFault;
    return ICERR_OK;
  });
  // Each picture is one grey level, 40 times the call's number.
  codec.paintWith([calls](std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    std::fill_n(picture, (width * 3 + 3) / 4 * 4 * height, static_cast<std::uint8_t>(40 * *calls));
  });
  const std::vector<Bytes> payloads = {payload(64, 5), payload(64, 5), payload(64, 5),
                                       payload(64, 5), payload(64, 5), Bytes{}};
  const ContactSheet sheet = sheetOf(kCodecDiv3, 64, 48, payloads);
  ASSERT_EQ(sheet.status, SheetStatus::Made);
  EXPECT_EQ(sheet.darkTiles, 3u);
  EXPECT_EQ(*calls, 5) << "nothing is decoded for an empty payload";
  ASSERT_EQ(sheet.layout.width, 980);
  ASSERT_EQ(sheet.layout.height, 4 + 2 * (180 + 4));

  const Bytes pixels = pixelsOf(sheet, "scripted-sheet");
  ASSERT_EQ(pixels.size(), std::size_t(980) * 372 * 3);
  const std::uint8_t tileLevels[] = {40, kSheetDark, 120, kSheetDark, 200, kSheetDark, kSheetDark, kSheetDark};
  for (int y = 0; y < 372; ++y) {
    for (int x = 0; x < 980; ++x) {
      const bool inTile = x >= 4 && y >= 4 && (x - 4) % 244 < 240 && (y - 4) % 184 < 180;
      const std::uint8_t level = inTile ? tileLevels[(y - 4) / 184 * 4 + (x - 4) / 244] : kSheetDark;
      const std::uint8_t* p = pixels.data() + (std::size_t(y) * 980 + x) * 3;
      ASSERT_TRUE(p[0] == level && p[1] == level && p[2] == level) << x << "," << y << " is " << int(p[0]);
    }
  }
}

TEST(ContactSheet, NoSheetWithoutSizeKeyframesOrDecoder) {
  ScriptedCodec codec(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
  const std::vector<Bytes> one = {payload(64, 5)};
  EXPECT_EQ(sheetOf(kCodecDiv3, 0, 0, one).status, SheetStatus::NoSize);
  EXPECT_EQ(sheetOf(kCodecDiv3, 64, 0, one).status, SheetStatus::NoSize);
  EXPECT_EQ(sheetOf(kCodecDiv3, 64, 48, {}).status, SheetStatus::NoKeyframes);
  EXPECT_EQ(sheetOf(makeFourcc("xxxx"), 64, 48, one).status, SheetStatus::NoDecoder);
  codec.refuseToOpen();
  const ContactSheet refused = sheetOf(kCodecDiv3, 64, 48, one);
  EXPECT_EQ(refused.status, SheetStatus::NoDecoder);
  EXPECT_TRUE(refused.png.empty());
}
