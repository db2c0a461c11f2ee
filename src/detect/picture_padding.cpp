// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/picture_padding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bgr_rows.h"

namespace {

constexpr std::uint32_t kBytesPerPixel = kBgrBytesPerPixel;
// Luma from a 24-bit pixel (blue, green, red), in 1/256 levels: the
// weights of the colour conversion, so that chroma cancels out.
constexpr int kBlueWeight = 29;
constexpr int kGreenWeight = 150;
constexpr int kRedWeight = 77;
constexpr double kLumaScale = 256.0;
// Luma levels by which the repeated lines of the last block may differ on
// average across chroma pairs: each colour channel is rounded, and clipped
// where the chroma drives it out of range.
constexpr double kSameLuma = 1.0;
// The repeated line changes from pixel to pixel in at least one place in
// this many: a line with detail in a few macroblocks of its width will do,
// since only padding repeats it exactly down a whole block; a flatter line
// repeats in real pictures too.
constexpr std::uint32_t kDetailShare = 32;
// Mean luma difference of neighbouring lines in the macroblock line above,
// at least: in plainer pictures coding erases real detail as well, so a
// repeated block would prove nothing.
constexpr double kMinVariation = 1.0;
// A line of the partly padded block belongs to the padding when it differs
// from the repeated line by at most this share of that variation.
constexpr double kPaddingShare = 0.5;

// Padding shorter than a block: the lines of the last block past the
// picture's last line repeat it, not exactly (the block holds real lines
// too, and coding spreads their detail down it) but far closer than
// neighbouring lines of the picture come to each other: within this share
// of their typical difference. Tried longest first, down to one chroma pair.
constexpr double kPartialPaddingShare = 0.2;
constexpr std::uint32_t kLongestPartialPadding = kCodedBlockLines - kChromaPair;

// The rows of a bottom-up picture, top first, or its columns, left first.
class Lines {
 public:
  Lines(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, bool columns)
      : picture_(picture),
        stride_(bgrRowStride(width)),
        height_(height),
        columns_(columns),
        count_(columns ? width : height),
        length_(columns ? height : width) {}

  std::uint32_t count() const { return count_; }

  const std::uint8_t* pixel(std::uint32_t line, std::uint32_t at) const {
    const std::uint32_t y = columns_ ? at : line;
    const std::uint32_t x = columns_ ? line : at;
    return picture_ + static_cast<std::size_t>(height_ - 1 - y) * stride_ + static_cast<std::size_t>(x) * kBytesPerPixel;
  }

  bool identical(std::uint32_t a, std::uint32_t b) const {
    if (!columns_) return std::memcmp(pixel(a, 0), pixel(b, 0), static_cast<std::size_t>(length_) * kBytesPerPixel) == 0;
    for (std::uint32_t at = 0; at < length_; ++at) {
      if (std::memcmp(pixel(a, at), pixel(b, at), kBytesPerPixel) != 0) return false;
    }
    return true;
  }

  // Mean absolute luma difference of two lines, in levels.
  double lumaDifference(std::uint32_t a, std::uint32_t b) const {
    std::uint64_t total = 0;
    for (std::uint32_t at = 0; at < length_; ++at) total += static_cast<std::uint64_t>(std::abs(luma(pixel(a, at)) - luma(pixel(b, at))));
    return static_cast<double>(total) / kLumaScale / length_;
  }

  // Places where the line changes from one pixel to the next.
  std::uint32_t changes(std::uint32_t line) const {
    std::uint32_t count = 0;
    for (std::uint32_t at = 1; at < length_; ++at) {
      if (std::memcmp(pixel(line, at), pixel(line, at - 1), kBytesPerPixel) != 0) ++count;
    }
    return count;
  }

  std::uint32_t length() const { return length_; }

 private:
  static int luma(const std::uint8_t* p) { return kBlueWeight * p[0] + kGreenWeight * p[1] + kRedWeight * p[2]; }

  const std::uint8_t* picture_;
  std::size_t stride_;
  std::uint32_t height_;
  bool columns_;
  std::uint32_t count_;
  std::uint32_t length_;
};

// Whether lines first .. first + kCodedBlockLines - 1 repeat one line: each
// chroma pair byte-identical, the pairs alike in luma.
bool repeatedBlock(const Lines& lines, std::uint32_t first) {
  const std::uint32_t last = first + kCodedBlockLines - 1;
  for (std::uint32_t line = first; line < last; line += kChromaPair) {
    if (!lines.identical(line, line + 1)) return false;
  }
  for (std::uint32_t line = first; line < last; line += kChromaPair) {
    if (lines.lumaDifference(line, last) > kSameLuma) return false;
  }
  return true;
}

// The typical luma difference of neighbouring lines in the macroblock line
// ending before `end`: the median.
double lineVariation(const Lines& lines, std::uint32_t end) {
  std::vector<double> differences;
  for (std::uint32_t line = end - kMacroblockSize; line < end; ++line) {
    differences.push_back(lines.lumaDifference(line, line - 1));
  }
  std::nth_element(differences.begin(), differences.begin() + differences.size() / 2, differences.end());
  return differences[differences.size() / 2];
}

// Where padding shorter than a block begins in the last block, or `count`:
// the lines from there on each nearly repeat the one above, the picture's
// last line differs from the one above it, and that line has detail (a
// plain one repeats in real pictures too).
std::uint32_t partialPaddingStart(const Lines& lines) {
  const std::uint32_t count = lines.count();
  const double variation = lineVariation(lines, count - kMacroblockSize);
  if (variation < kMinVariation) return count;
  const double tolerance = variation * kPartialPaddingShare;
  for (std::uint32_t padding = kLongestPartialPadding; padding >= kChromaPair; padding -= kChromaPair) {
    const std::uint32_t start = count - padding;
    bool repeats = true;
    for (std::uint32_t line = start; line < count && repeats; ++line) {
      repeats = lines.lumaDifference(line, line - 1) <= tolerance;
    }
    if (!repeats || lines.lumaDifference(start - 1, start - 2) <= tolerance) continue;
    if (lines.changes(start - 1) < lines.length() / kDetailShare) continue;
    return start;
  }
  return count;
}

// The lines of the picture proper: all of them, unless the last coded block
// line is a repetition of a line with detail; then where the repetition
// begins, in the partly padded block above if that is clear, else at the
// last block line. Where the last block does not repeat one line, padding
// shorter than a block may still show in it.
std::uint32_t pictureLines(const Lines& lines) {
  const std::uint32_t count = lines.count();
  if (count % kMacroblockSize != 0 || count < 2 * kMacroblockSize + 1 || lines.length() < 2) return count;
  const std::uint32_t lastBlock = count - kCodedBlockLines;
  const std::uint32_t lastLine = count - 1;
  if (!repeatedBlock(lines, lastBlock)) return partialPaddingStart(lines);
  if (lines.changes(lastLine) < lines.length() / kDetailShare) return count;
  // Padding is shorter than a macroblock: a whole macroblock line that
  // repeats is the picture's own.
  const std::uint32_t lastMacroblock = count - kMacroblockSize;
  bool wholeMacroblock = true;
  for (std::uint32_t line = lastMacroblock; line < lastBlock && wholeMacroblock; line += kChromaPair) {
    wholeMacroblock = lines.identical(line, line + 1);
  }
  if (wholeMacroblock) return count;
  const double variation = lineVariation(lines, lastMacroblock);
  if (variation < kMinVariation) return count;
  // In the partly padded block the repeated line comes out of coding only
  // nearly alike; the picture's last line is repeated too.
  const double tolerance = variation * kPaddingShare;
  for (std::uint32_t start = lastMacroblock + kChromaPair; start < lastBlock; start += kChromaPair) {
    // The last line of the picture repeats; the one above it does not.
    const std::uint32_t lastOfPicture = start - 1;
    if (lines.lumaDifference(lastOfPicture - 1, lastLine) <= tolerance) continue;
    bool padding = true;
    for (std::uint32_t line = lastOfPicture; line < lastBlock && padding; ++line) {
      padding = lines.lumaDifference(line, lastLine) <= tolerance;
    }
    if (padding) return start;
  }
  return lastBlock;
}

// Whether the last coded block line repeats one line and yet shows no
// padding: the line is plain, or the picture repeats it higher up as well.
bool plainEdge(const Lines& lines) {
  const std::uint32_t count = lines.count();
  if (count % kMacroblockSize != 0 || count < 2 * kMacroblockSize + 1 || lines.length() < 2) return false;
  return repeatedBlock(lines, count - kCodedBlockLines) && pictureLines(lines) == count;
}

}  // namespace

PlainEdges plainPictureEdges(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  if (picture == nullptr || width == 0 || height == 0) return {};
  return {plainEdge(Lines(picture, width, height, true)), plainEdge(Lines(picture, width, height, false))};
}

PictureSize pictureInsidePadding(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  if (picture == nullptr || width == 0 || height == 0) return {width, height};
  return {pictureLines(Lines(picture, width, height, true)), pictureLines(Lines(picture, width, height, false))};
}
