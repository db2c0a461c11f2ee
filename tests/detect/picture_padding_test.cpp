// SPDX-License-Identifier: GPL-2.0-or-later
// The picture inside whole macroblocks, told by the padding's repetition.
#include "detect/picture_padding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBytesPerPixel = 3;

// A 24-bit picture kept top row first; bytes() lays it out bottom-up.
class Picture {
 public:
  Picture(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), pixels_(width * height * 3) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels_[(y * width_ + x) * kBytesPerPixel]; }

  // Film grain: every byte its own.
  void grain(std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : pixels_) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(40 + (state >> 24) % 176);
    }
  }
  // A plain scene: a gentle ramp down the picture, a little detail across.
  void plain() {
    for (std::uint32_t y = 0; y < height_; ++y) {
      for (std::uint32_t x = 0; x < width_; ++x) {
        std::uint8_t* p = at(x, y);
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(60 + y / 8 + (x % 7));
      }
    }
  }
  // The encoder's padding: rows from `from` on repeat the row above.
  void repeatRowsFrom(std::uint32_t from) {
    for (std::uint32_t y = from; y < height_; ++y) copyRow(from - 1, y);
  }
  void repeatColumnsFrom(std::uint32_t from) {
    for (std::uint32_t y = 0; y < height_; ++y) {
      for (std::uint32_t x = from; x < width_; ++x) std::copy(at(from - 1, y), at(from - 1, y) + kBytesPerPixel, at(x, y));
    }
  }
  // Coding leaves repeated rows of a partly padded block only nearly alike.
  void roughenRows(std::uint32_t from, std::uint32_t to, std::uint8_t by) {
    for (std::uint32_t y = from; y < to; ++y) {
      for (std::uint32_t x = 0; x < width_; x += 3) at(x, y)[0] = static_cast<std::uint8_t>(at(x, y)[0] + by);
    }
  }
  // Coding's error, which a padded line keeps and which is far less than
  // the picture's rows differ: every other pixel raised by `by`.
  void jitterRows(std::uint32_t from, std::uint32_t to, std::uint8_t by) {
    for (std::uint32_t y = from; y < to; ++y) {
      for (std::uint32_t x = (y % 2); x < width_; x += 2) {
        for (std::uint32_t c = 0; c < kBytesPerPixel; ++c) at(x, y)[c] = static_cast<std::uint8_t>(std::min(255, at(x, y)[c] + by));
      }
    }
  }
  // Detail along row `y` in a few pixels from `x`, the rest of it `value`.
  void detailAt(std::uint32_t y, std::uint32_t x, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) at(x + i, y)[0] = at(x + i, y)[1] = at(x + i, y)[2] = static_cast<std::uint8_t>(40 + 50 * (i % 3));
  }
  void fillRows(std::uint32_t from, std::uint32_t to, std::uint8_t value) {
    for (std::uint32_t y = from; y < to; ++y) {
      for (std::uint32_t x = 0; x < width_; ++x) at(x, y)[0] = at(x, y)[1] = at(x, y)[2] = value;
    }
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(pixels_.size());
    const std::size_t row = static_cast<std::size_t>(width_) * kBytesPerPixel;
    for (std::uint32_t y = 0; y < height_; ++y) {
      std::copy(pixels_.begin() + y * row, pixels_.begin() + (y + 1) * row, out.begin() + (height_ - 1 - y) * row);
    }
    return out;
  }

 private:
  void copyRow(std::uint32_t from, std::uint32_t to) {
    std::copy(at(0, from), at(0, from) + width_ * kBytesPerPixel, at(0, to));
  }

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> pixels_;
};

struct PaddingCase {
  std::string name;
  std::uint32_t width;
  std::uint32_t height;
  std::function<void(Picture&)> paint;
  std::uint32_t pictureWidth;
  std::uint32_t pictureHeight;
  friend void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.name; }
};

class PictureInsidePaddingTest : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(PictureInsidePaddingTest, FindsWhereThePaddingBegins) {
  const PaddingCase& c = GetParam();
  Picture picture(c.width, c.height);
  c.paint(picture);
  const std::vector<std::uint8_t> bytes = picture.bytes();
  const PictureSize inside = pictureInsidePadding(bytes.data(), c.width, c.height);
  EXPECT_EQ(inside.width, c.pictureWidth);
  EXPECT_EQ(inside.height, c.pictureHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureInsidePaddingTest,
    ::testing::Values(
        PaddingCase{"RowsFromTheLastBlock", 640, 368, [](Picture& p) { p.grain(1); p.repeatRowsFrom(360); }, 640, 360},
        // 342 rows: rows 342 and 343 share a block with the picture.
        PaddingCase{"RowsFromAPartlyPaddedBlock", 608, 352,
                    [](Picture& p) { p.grain(2); p.repeatRowsFrom(342); p.roughenRows(342, 344, 1); }, 608, 342},
        PaddingCase{"RowsAndColumns", 608, 352,
                    [](Picture& p) {
                      p.grain(3);
                      p.repeatRowsFrom(340);
                      p.roughenRows(340, 344, 1);
                      p.repeatColumnsFrom(600);
                    },
                    600, 340},
        // The rows above the last block unlike the repeated row.
        PaddingCase{"RowsFromTheLastBlockOfAMacroblock", 608, 352,
                    [](Picture& p) { p.grain(4); p.repeatRowsFrom(344); }, 608, 344},
        PaddingCase{"NoPadding", 640, 480, [](Picture& p) { p.grain(5); }, 640, 480},
        // Uniform rows repeat in real pictures: no evidence.
        PaddingCase{"LetterboxBars", 640, 480, [](Picture& p) { p.grain(6); p.fillRows(440, 480, 16); }, 640, 480},
        PaddingCase{"FlatRowRepeated", 640, 368, [](Picture& p) { p.grain(7); p.fillRows(359, 368, 128); }, 640, 368},
        // Padding is shorter than a macroblock.
        PaddingCase{"WholeMacroblockLineRepeated", 640, 368, [](Picture& p) { p.grain(8); p.repeatRowsFrom(352); },
                    640, 368},
        // Coding may flatten the real rows of a plain scene as well.
        PaddingCase{"PlainScene", 640, 368, [](Picture& p) { p.plain(); p.repeatRowsFrom(360); }, 640, 368},
        // Padding shorter than a block: its rows nearly repeat the last row
        // with detail, unlike the rows of the picture above.
        PaddingCase{"FourRowsInsideTheLastBlock", 528, 384,
                    [](Picture& p) { p.grain(10); p.repeatRowsFrom(380); p.roughenRows(380, 384, 1); }, 528, 380},
        PaddingCase{"TwoRowsInsideTheLastBlock", 640, 368,
                    [](Picture& p) { p.grain(11); p.repeatRowsFrom(366); p.roughenRows(366, 368, 1); }, 640, 366},
        // A plain scene's rows come as close: no evidence.
        PaddingCase{"PlainSceneFourRows", 528, 384,
                    [](Picture& p) { p.plain(); p.repeatRowsFrom(380); p.roughenRows(380, 384, 1); }, 528, 384},
        // Four rows of padding that coding left far less alike than the
        // rows above come to each other, yet far closer than those.
        PaddingCase{"FourRowsCodedLooser", 528, 384,
                    [](Picture& p) { p.grain(14); p.repeatRowsFrom(380); p.jitterRows(380, 384, 16); }, 528, 380},
        // Only two such rows inside the last block: a picture scaled up ends
        // so as well; no evidence.
        PaddingCase{"TwoRowsCodedLooser", 640, 368,
                    [](Picture& p) { p.grain(15); p.repeatRowsFrom(366); p.jitterRows(366, 368, 16); }, 640, 368},
        // A last line plain but for two macroblocks: every block of the
        // padded line constant, two varying along it.
        PaddingCase{"DetailInTwoMacroblocks", 640, 368,
                    [](Picture& p) {
                      p.grain(16);
                      p.fillRows(352, 360, 100);
                      p.detailAt(359, 100, 5);
                      p.detailAt(359, 300, 5);
                      p.repeatRowsFrom(360);
                    },
                    640, 360},
        // One block of the last block line with rows of its own: the line is
        // the picture's.
        PaddingCase{"OneBlockNotConstant", 640, 368,
                    [](Picture& p) {
                      p.grain(17);
                      p.repeatRowsFrom(360);
                      for (std::uint32_t y = 360; y < 368; ++y) p.detailAt(y, 200 + y % 4, 6);
                    },
                    640, 368},
        // Repetition that is not exact proves nothing.
        PaddingCase{"NearlyRepeatedRows", 640, 368,
                    [](Picture& p) { p.grain(9); p.repeatRowsFrom(360); p.roughenRows(361, 368, 1); }, 640, 368}),
    [](const auto& info) { return info.param.name; });

// Which edges show nothing (a plain repeated line, or lines too flat to
// tell) and which nothing sure (lines that nearly repeat, not clearly).
TEST(PictureEdges, PlainAndUnsureEdgesAreTold) {
  struct EdgeCase {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::function<void(Picture&)> paint;
    bool plainBottom;
    bool nearlyBottom;
  };
  const EdgeCase cases[] = {
      {"padding-found", 528, 384, [](Picture& p) { p.grain(20); p.repeatRowsFrom(380); p.jitterRows(380, 384, 16); },
       false, false},
      {"flat-row-repeated", 640, 368, [](Picture& p) { p.grain(21); p.fillRows(359, 368, 128); }, true, false},
      {"two-rows-only", 640, 368, [](Picture& p) { p.grain(22); p.repeatRowsFrom(366); p.jitterRows(366, 368, 16); },
       false, true},
      {"no-padding", 640, 480, [](Picture& p) { p.grain(23); }, false, false},
      // Below a padded block line, two lines that come only roughly near
      // the last real one: the picture ends somewhere in that block line.
      {"rough-above-padded-block", 608, 352,
       [](Picture& p) { p.grain(24); p.repeatRowsFrom(342); p.jitterRows(342, 344, 38); }, false, true},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture(c.width, c.height);
    c.paint(picture);
    const std::vector<std::uint8_t> bytes = picture.bytes();
    const PlainEdges edges = plainPictureEdges(bytes.data(), c.width, c.height);
    EXPECT_EQ(edges.bottom, c.plainBottom);
    EXPECT_EQ(edges.nearlyBottom, c.nearlyBottom);
    EXPECT_FALSE(edges.right);
  }
}

}  // namespace
