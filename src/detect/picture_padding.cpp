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

// The blocks of a block line, each kCodedBlockLines pixels along it. The
// padded block line of an intra picture holds, before the transform,
// columns constant from top to bottom, so only its vertical-frequency-0
// coefficients can be non-zero and every column of each block decodes
// exactly constant (MS MPEG-4 has no loop filter); real rows are so only
// where the picture itself is flat. So padding shows where every block of
// the line is constant down its columns and at least this many macroblock
// columns vary along it as well (the last real line has texture there).
constexpr std::uint32_t kMinTexturedColumns = 2;
// The pairs of such a block are byte-identical, but across pairs their
// chroma differs, and the luma comes back from the colours only to within
// this many levels on average over a block's width.
constexpr double kSameBlockLuma = 2.0;
constexpr std::uint32_t kBlocksPerMacroblock = kMacroblockSize / kCodedBlockLines;

// Padding shorter than a block, told by how far each line of the block
// differs from the one above: past the picture's last line only coding's
// error is left, so the padded lines differ by at most this share of what
// the block's real lines differ on average, and each less than the least of
// those by this share. The real lines must differ by this many luma levels
// at least; where the picture is flat nothing shows. Where the padded lines
// come only within kNearlyShare, the edge shows nothing sure either way.
constexpr double kPaddedStepShare = 0.6;
constexpr double kPaddedStepMargin = 0.8;
constexpr double kMinRealStep = 0.5;
constexpr double kNearlyShare = 0.7;
// Above a padded block line the picture ends within the block line, so
// padded lines that come only within this share leave it unsure there.
constexpr double kNearlyBelowPadding = 0.8;
// Padding found so inside the last block alone is this long at least: the
// last lines of a picture scaled up nearly repeat as well. Below a padded
// block line the padding is certain, and any length is taken.
constexpr std::uint32_t kShortestLonePadding = 4;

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
  bool rows() const { return !columns_; }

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

  // Mean absolute luma difference of two lines, in levels, over the whole
  // of them or the pixels `from` .. `to` - 1 along them.
  double lumaDifference(std::uint32_t a, std::uint32_t b) const { return lumaDifference(a, b, 0, length_); }
  double lumaDifference(std::uint32_t a, std::uint32_t b, std::uint32_t from, std::uint32_t to) const {
    std::uint64_t total = 0;
    for (std::uint32_t at = from; at < to; ++at) total += static_cast<std::uint64_t>(std::abs(luma(pixel(a, at)) - luma(pixel(b, at))));
    return static_cast<double>(total) / kLumaScale / (to - from);
  }

  // The same over the pixels where no colour channel of either line is
  // clipped: there the luma comes back from the colours only to within
  // their rounding, elsewhere not at all. 0 where every pixel is clipped.
  double unclippedLumaDifference(std::uint32_t a, std::uint32_t b, std::uint32_t from, std::uint32_t to) const {
    std::uint64_t total = 0;
    std::uint32_t counted = 0;
    for (std::uint32_t at = from; at < to; ++at) {
      const std::uint8_t* p = pixel(a, at);
      const std::uint8_t* q = pixel(b, at);
      if (clipped(p) || clipped(q)) continue;
      total += static_cast<std::uint64_t>(std::abs(luma(p) - luma(q)));
      ++counted;
    }
    return counted == 0 ? 0.0 : static_cast<double>(total) / kLumaScale / counted;
  }

  // Places where the line changes from one pixel to the next, over the
  // whole of it or from `from` to `to`.
  std::uint32_t changes(std::uint32_t line) const { return changes(line, 0, length_); }
  std::uint32_t changes(std::uint32_t line, std::uint32_t from, std::uint32_t to) const {
    std::uint32_t count = 0;
    for (std::uint32_t at = from + 1; at < to; ++at) {
      if (std::memcmp(pixel(line, at), pixel(line, at - 1), kBytesPerPixel) != 0) ++count;
    }
    return count;
  }

  std::uint32_t length() const { return length_; }

 private:
  static bool clipped(const std::uint8_t* p) {
    for (std::uint32_t channel = 0; channel < kBytesPerPixel; ++channel) {
      if (p[channel] == 0 || p[channel] == UINT8_MAX) return true;
    }
    return false;
  }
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

// What a block line shows, macroblock column by macroblock column.
struct BlockColumns {
  std::uint32_t textured = 0;  // constant down every column, varying along the line
  std::uint32_t flat = 0;      // constant and flat: no evidence either way
  std::uint32_t real = 0;      // a block not constant down its columns
};

// Whether the block of lines first .. first + kCodedBlockLines - 1 at
// `from` .. `to` along them is constant down each column: each chroma pair
// byte-identical, the pairs alike in luma. In a 24-bit picture the chroma
// of the pairs may differ where the luma is alike.
bool constantBlock(const Lines& lines, std::uint32_t first, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t last = first + kCodedBlockLines - 1;
  for (std::uint32_t line = first; line < last; line += kChromaPair) {
    for (std::uint32_t at = from; at < to; ++at) {
      if (std::memcmp(lines.pixel(line, at), lines.pixel(line + 1, at), kBytesPerPixel) != 0) return false;
    }
  }
  for (std::uint32_t line = first; line < last; line += kChromaPair) {
    if (lines.unclippedLumaDifference(line, last, from, to) > kSameBlockLuma) return false;
  }
  return true;
}

BlockColumns blockColumns(const Lines& lines, std::uint32_t first) {
  BlockColumns found;
  const std::uint32_t length = lines.length();
  for (std::uint32_t column = 0; column < length; column += kMacroblockSize) {
    bool constant = true;
    for (std::uint32_t block = 0; block < kBlocksPerMacroblock && constant; ++block) {
      const std::uint32_t from = column + block * kCodedBlockLines;
      if (from < length) constant = constantBlock(lines, first, from, std::min(from + kCodedBlockLines, length));
    }
    if (!constant) {
      ++found.real;
    } else if (lines.changes(first + kCodedBlockLines - 1, column, std::min(column + kMacroblockSize, length)) > 0) {
      ++found.textured;
    } else {
      ++found.flat;
    }
  }
  return found;
}

// Whether the lines first .. first + kCodedBlockLines - 1 are padding: the
// block line shows it in its macroblock columns.
bool paddedBlockLine(const Lines& lines, std::uint32_t first) {
  const BlockColumns columns = blockColumns(lines, first);
  return columns.real == 0 && columns.textured >= kMinTexturedColumns;
}

// Where padding shorter than a block begins in the block of lines from
// `first`, by the differences of its lines: the start (a line of a chroma
// pair's first) whose padded lines differ least against the real ones,
// clearly; `first + kCodedBlockLines` when none does. `nearly` is set when
// the lower lines come close without being clear, or when padding shorter
// than `shortest` lines would be clear: a picture scaled up repeats its
// last line nearly as well. `flat` is set when the block's lines differ too
// little anywhere to tell.
std::uint32_t steppedPaddingStart(const Lines& lines, std::uint32_t first, std::uint32_t shortest, double nearlyShare,
                                  bool& nearly, bool& flat) {
  const std::uint32_t end = first + kCodedBlockLines;
  double step[kCodedBlockLines] = {};
  for (std::uint32_t line = first + 1; line < end; ++line) step[line - first] = lines.lumaDifference(line, line - 1);
  std::uint32_t best = end;
  double bestShare = nearlyShare;
  flat = true;
  for (std::uint32_t start = first + kChromaPair; start < end; start += kChromaPair) {
    double real = 0.0;
    double leastReal = step[1];
    for (std::uint32_t line = first + 1; line < start; ++line) {
      real += step[line - first];
      leastReal = std::min(leastReal, step[line - first]);
    }
    real /= start - first - 1;
    if (real < kMinRealStep) continue;
    flat = false;
    double padded = 0.0;
    double mostPadded = 0.0;
    for (std::uint32_t line = start; line < end; ++line) {
      padded += step[line - first];
      mostPadded = std::max(mostPadded, step[line - first]);
    }
    const double share = padded / (end - start) / real;
    if (share >= bestShare) continue;
    if (share <= kPaddedStepShare && mostPadded < leastReal * kPaddedStepMargin && end - start >= shortest) {
      best = start;
      bestShare = share;
    } else if (best == end) {
      nearly = true;
    }
  }
  if (best != end) nearly = false;
  return best;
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

// What one edge shows: the lines of the picture proper, and whether that
// is only the coded count because nothing shows (`plain`) or nothing shows
// clearly (`nearly`).
struct LineFinding {
  std::uint32_t lines;
  bool plain = false;
  bool nearly = false;
};

// The lines of the picture proper: all of them, unless the last coded block
// line is padding (paddedBlockLine); then where the padding begins, in the
// block line above if that is clear, else at the last block line. Where
// the last block line is not padding, padding shorter than a block may
// still show in it.
LineFinding findPictureLines(const Lines& lines) {
  const std::uint32_t count = lines.count();
  if (count % kMacroblockSize != 0 || count < 2 * kMacroblockSize + 1 || lines.length() < 2) return {count};
  const std::uint32_t lastBlock = count - kCodedBlockLines;
  const std::uint32_t lastLine = count - 1;
  const std::uint32_t lastMacroblock = count - kMacroblockSize;
  if (!paddedBlockLine(lines, lastBlock)) {
    // A last block line that repeats one line with no texture: the picture
    // may be plain down to its edge, or padded below a plain line.
    if (repeatedBlock(lines, lastBlock)) return {count, true};
    if (!lines.rows()) return {partialPaddingStart(lines)};
    LineFinding found{count};
    const std::uint32_t stepped =
        steppedPaddingStart(lines, lastBlock, kShortestLonePadding, kNearlyShare, found.nearly, found.plain);
    if (stepped != count) return {stepped};
    if (found.plain) return found;
    const std::uint32_t partial = partialPaddingStart(lines);
    if (partial != count) return {partial};
    return found;
  }
  // Padding is shorter than a macroblock: a whole macroblock line that
  // repeats is the picture's own.
  bool wholeMacroblock = true;
  for (std::uint32_t line = lastMacroblock; line < lastBlock && wholeMacroblock; line += kChromaPair) {
    wholeMacroblock = lines.identical(line, line + 1);
  }
  if (wholeMacroblock) return {count, true};
  const double variation = lineVariation(lines, lastMacroblock);
  if (variation < kMinVariation) return {count, true};
  LineFinding found{lastBlock};
  bool flat = false;
  const std::uint32_t stepped =
      lines.rows() ? steppedPaddingStart(lines, lastMacroblock, kChromaPair, kNearlyBelowPadding, found.nearly, flat)
                   : lastBlock;
  if (stepped != lastBlock) return {stepped};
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
    if (padding) return {start};
  }
  return found;
}

}  // namespace

PaddingFinding findPadding(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  if (picture == nullptr || width == 0 || height == 0) return {{width, height}, {}};
  const LineFinding columns = findPictureLines(Lines(picture, width, height, true));
  const LineFinding rows = findPictureLines(Lines(picture, width, height, false));
  return {{columns.lines, rows.lines}, {columns.plain, rows.plain, columns.nearly, rows.nearly}};
}

PlainEdges plainPictureEdges(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  return findPadding(picture, width, height).edges;
}

PictureSize pictureInsidePadding(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  return findPadding(picture, width, height).picture;
}
