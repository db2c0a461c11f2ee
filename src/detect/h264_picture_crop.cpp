// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/h264_picture_crop.h"

#include <algorithm>
#include <cstdlib>

#include "detect/h264_sequence_trial.h"

namespace {

constexpr std::uint32_t kMbSize = 16;
// Pictures whose luma is read: the IDR picture and those after it.
constexpr std::size_t kReadPictures = 30;
// Padding is shorter than a macroblock, and whole chroma samples (4:2:0).
constexpr std::uint32_t kCropStep = 2;
constexpr std::uint32_t kLongestCrop = kMbSize - kCropStep;
// The picture's own lines, above the padding, differ from their neighbours
// by at least this many luma levels on average (the median of the
// macroblock's worth above); a plainer edge tells nothing.
constexpr double kLeastRealStep = 0.5;
// The padded lines differ from each other by at most this share of what the
// picture's own lines do; the first of them from the picture's last line by
// at most kBoundaryShare (the deblocking filter blends the two a little).
constexpr double kPaddedShare = 0.2;
constexpr double kBoundaryShare = 0.5;
// The picture's last line differs from the one above it by at least this
// share: where it too nearly repeats, the picture is plain at its edge or
// padded further up, and its end shows nothing sure.
constexpr double kRealShare = 0.5;

// Mean luma steps between neighbouring lines, summed over the pictures:
// `steps[i]` between line i and line i - 1 (rows, or columns across).
struct LineSteps {
  std::vector<double> rows, columns;
};

void addSteps(const RunTally& tally, LineSteps& steps) {
  const std::uint32_t width = tally.width, height = tally.height;
  if (steps.rows.size() != height || steps.columns.size() != width) return;
  if (tally.luma.size() < static_cast<std::size_t>(width) * height) return;
  const std::uint8_t* luma = tally.luma.data();
  for (std::uint32_t y = 1; y < height; ++y) {
    std::uint64_t sum = 0;
    const std::uint8_t* row = luma + static_cast<std::size_t>(y) * width;
    const std::uint8_t* above = row - width;
    for (std::uint32_t x = 0; x < width; ++x) sum += static_cast<std::uint64_t>(std::abs(row[x] - above[x]));
    steps.rows[y] += static_cast<double>(sum) / width;
  }
  for (std::uint32_t x = 1; x < width; ++x) {
    std::uint64_t sum = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* at = luma + static_cast<std::size_t>(y) * width + x;
      sum += static_cast<std::uint64_t>(std::abs(at[0] - at[-1]));
    }
    steps.columns[x] += static_cast<double>(sum) / height;
  }
}

// The lines padded at the end of `steps`, or -1 when the edge shows
// nothing sure. The longest padding whose lines repeat is taken: a shorter
// one inside it repeats too.
int paddedLines(const std::vector<double>& steps) {
  const std::uint32_t count = static_cast<std::uint32_t>(steps.size());
  if (count < 2 * kMbSize + 1) return -1;
  for (std::uint32_t crop = kLongestCrop;; crop -= kCropStep) {
    const std::uint32_t end = count - crop;  // the first padded line
    std::vector<double> real(steps.begin() + (end - kMbSize), steps.begin() + end);
    std::nth_element(real.begin(), real.begin() + real.size() / 2, real.end());
    const double typical = real[real.size() / 2];
    if (typical < kLeastRealStep) return -1;
    const bool lastReal = steps[end - 1] >= typical * kRealShare;
    if (crop == 0) return lastReal ? 0 : -1;
    const double inner = *std::max_element(steps.begin() + end + 1, steps.end());
    if (steps[end] <= typical * kBoundaryShare && inner <= typical * kPaddedShare) {
      return lastReal ? static_cast<int>(crop) : -1;
    }
  }
}

}  // namespace

H264PictureCrop findH264PictureCrop(const H264RebuiltSets& sets,
                                    const std::vector<std::vector<std::uint8_t>>& pictures) {
  H264PictureCrop crop;
  H264RebuiltSets uncropped = sets;
  uncropped.cropRight = 0;
  uncropped.cropBottom = 0;
  const std::uint32_t width = uncropped.widthInMbs * kMbSize;
  const std::uint32_t height = uncropped.heightInMbs * kMbSize;
  if (width == 0 || height == 0 || pictures.empty()) return crop;
  H264SequenceTrial run;
  if (!run.ready()) return crop;
  LineSteps steps;
  steps.rows.assign(height, 0.0);
  steps.columns.assign(width, 0.0);
  std::size_t read = 0;
  RunTally tally;
  const bool decoded = run.decodeEach(
      h264AnnexBSets(uncropped), pictures, std::min(kReadPictures, pictures.size()), width, height,
      [&](const RunTally& shown) {
        addSteps(shown, steps);
        ++read;
      },
      tally);
  if (!decoded || tally.errors != 0 || read == 0) return crop;
  for (double& step : steps.rows) step /= static_cast<double>(read);
  for (double& step : steps.columns) step /= static_cast<double>(read);
  const int right = paddedLines(steps.columns);
  const int bottom = paddedLines(steps.rows);
  crop.rightSure = right >= 0;
  crop.bottomSure = bottom >= 0;
  crop.right = crop.rightSure ? static_cast<std::uint32_t>(right) : 0;
  crop.bottom = crop.bottomSure ? static_cast<std::uint32_t>(bottom) : 0;
  return crop;
}
