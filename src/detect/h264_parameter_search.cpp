// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/h264_parameter_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/codec_table.h"
#include "platform/bgr_rows.h"
#include "platform/codec_manager.h"
#include "platform/codec_output.h"
#include "platform/decoder.h"
#include "source/h264_nal_units.h"
#include "source/h264_slice_layout.h"
#include "source/x264_settings.h"

namespace {

constexpr char kDiscardedOutput[] = "/dev/null";
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kMbSize = 16;
// The widest and tallest pictures searched: 4096 x 2304.
constexpr std::uint32_t kMaxWidthMbs = 256;
constexpr std::uint32_t kMaxHeightMbs = 144;
// A picture is at most this many times as tall as wide (portrait phone
// video is 9:16).
constexpr std::uint32_t kMaxAspect = 2;
// The width trial decodes this many macroblock rows.
constexpr std::uint32_t kTrialRows = 2;
constexpr std::int32_t kMaxQp = 51;
// Profiles by the tools they allow.
constexpr std::uint8_t kProfileBaseline = 66;
constexpr std::uint8_t kProfileMain = 77;
constexpr std::uint8_t kProfileHigh = 100;
constexpr std::uint32_t kMaxRefFrames = 16;
constexpr std::uint32_t kDefaultReorder = 2;
// A coded height of 1088 shows 1080 lines: the one cropping encoders
// commonly write and decoding cannot see.
constexpr std::uint32_t kCodedFullHd = 1088;
constexpr std::uint32_t kFullHdCrop = 8;

// Decodes trial payloads strictly, concealment counted as failure.
class Trial {
 public:
  Trial() : log_(kDiscardedOutput), decoder_(ICTYPE_VIDEO, kCodecH264) {}
  bool ready() const { return decoder_.open(); }

  bool clean(const std::vector<std::uint8_t>& payload, std::uint32_t width, std::uint32_t height) {
    ++count;
    CodecOutputBracket bracket(log_);
    BITMAPINFOHEADER in{};
    in.biSize = sizeof(BITMAPINFOHEADER);
    in.biWidth = static_cast<std::int32_t>(width);
    in.biHeight = static_cast<std::int32_t>(height);
    in.biPlanes = 1;
    in.biBitCount = kBitsPerPixel;
    in.biCompression = kCodecH264;
    in.biSizeImage = static_cast<std::uint32_t>(payload.size());
    BITMAPINFOHEADER out = in;
    out.biCompression = BI_RGB;
    out.biSizeImage = static_cast<std::uint32_t>(bgrRowStride(width) * height);
    if (picture_.size() < out.biSizeImage) picture_.resize(out.biSizeImage);
    if (decoder_.query(in, out) != ICERR_OK || decoder_.begin(in, out) != ICERR_OK) return false;
    long result = ICERR_ERROR;
    const bool returned =
        decoder_.decompressGuarded(ICDECOMPRESS_WHOLE_PICTURE, in, payload.data(), out, picture_.data(), result);
    decoder_.end();
    return returned && result == ICERR_OK;
  }

  std::uint32_t count = 0;

 private:
  CodecOutputLog log_;
  Decoder decoder_;
  std::vector<std::uint8_t> picture_;
};

std::vector<std::uint8_t> withSets(const H264RebuiltSets& sets, const std::vector<std::uint8_t>& slices) {
  std::vector<std::uint8_t> out = h264AnnexBSets(sets);
  out.insert(out.end(), slices.begin(), slices.end());
  return out;
}

// The slices of a picture, each behind a start code; `firstOnly` keeps the
// first alone.
std::vector<std::uint8_t> slicesOf(const std::vector<std::uint8_t>& picture, bool firstOnly) {
  std::vector<std::uint8_t> out;
  NalWalker walker(picture.data(), picture.size());
  NalUnit unit;
  while (walker.next(unit)) {
    if (unit.type() != kNalSlice && unit.type() != kNalSliceIdr) continue;
    out.insert(out.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    out.insert(out.end(), unit.bytes, unit.bytes + unit.length);
    if (firstOnly) break;
  }
  return out;
}

// What the x264 settings state (x264's own way of writing its sets).
void applySettings(const X264Settings& settings, H264RebuiltSets& sets) {
  const auto flag = [&](const char* name) { return settings.number(name, 0) != 0; };
  sets.cabac = flag("cabac");
  sets.transform8x8 = flag("8x8dct");
  const auto bframes = static_cast<std::uint32_t>(settings.number("bframes", 0));
  const auto pyramid = static_cast<std::uint32_t>(settings.number("b_pyramid", 0));
  const auto ref = static_cast<std::uint32_t>(std::clamp(settings.number("ref", 1), 1.0, 16.0));
  sets.numRefIdxL0Default = ref;
  sets.numRefIdxL1Default = 1;
  sets.weightedPred = settings.number("weightp", 0) > 0;
  sets.weightedBipredIdc = bframes > 0 && flag("weightb") ? 2 : 0;
  sets.chromaQpIndexOffset = static_cast<std::int32_t>(settings.number("chroma_qp_offset", 0));
  sets.maxNumReorderFrames = pyramid != 0 ? 2 : (bframes != 0 ? 1 : 0);
  sets.maxNumRefFrames =
      std::min(kMaxRefFrames, std::max({ref, 1 + sets.maxNumReorderFrames, pyramid != 0 ? 4u : 1u}));
  sets.profileIdc = sets.transform8x8 ? kProfileHigh
                    : (sets.cabac || bframes != 0 || sets.weightedPred) ? kProfileMain
                                                                         : kProfileBaseline;
}

// pic_init_qp as x264 writes it: the constant QP, the CRF's integer part,
// or 26 for a bit rate.
std::int32_t statedInitQp(const X264Settings& settings) {
  const std::string rc = settings.options.count("rc") ? settings.options.at("rc") : "";
  if (rc == "cqp") return static_cast<std::int32_t>(settings.number("qp", 26));
  if (rc == "crf") return static_cast<std::int32_t>(settings.number("crf", 26));
  return 26;
}

// QP values to try, nearest the likely one first, within the bounds.
std::vector<std::int32_t> qpOrder(std::int32_t likely, std::int32_t low, std::int32_t high) {
  std::vector<std::int32_t> out;
  for (std::int32_t qp = std::max(0, low); qp <= std::min(kMaxQp, high); ++qp) out.push_back(qp);
  std::stable_sort(out.begin(), out.end(),
                   [&](std::int32_t a, std::int32_t b) { return std::abs(a - likely) < std::abs(b - likely); });
  return out;
}

// The largest height (in macroblock rows) at which the picture decodes
// cleanly at this width; 0 when none does. Heights above the true one
// leave macroblocks to concealment. Heights under it decode a clean prefix
// where they hold the start of every slice (with one slice, every height),
// and fail where a slice starts past their end. So the clean heights run
// up to the true one, and the search goes up until they end.
std::uint32_t largestCleanHeight(Trial& trial, const H264RebuiltSets& base, const std::vector<std::uint8_t>& slices,
                                 std::uint32_t widthMbs) {
  H264RebuiltSets sets = base;
  sets.widthInMbs = widthMbs;
  const std::uint32_t tallest = std::min(kMaxHeightMbs, kMaxAspect * widthMbs);
  std::uint32_t best = 0;
  for (std::uint32_t rows = 1; rows <= tallest; ++rows) {
    sets.heightInMbs = rows;
    if (trial.clean(withSets(sets, slices), widthMbs * kMbSize, rows * kMbSize)) {
      best = rows;
    } else if (best != 0) {
      break;
    }
  }
  return best;
}

}  // namespace

H264ParameterSearch rebuildH264Parameters(const std::vector<std::vector<std::uint8_t>>& pictures) {
  H264ParameterSearch search;
  if (pictures.empty()) return search;
  const H264SliceLayout layout = readH264SliceLayout(pictures);
  if (!layout.found) return search;
  const X264Settings settings = findX264Settings(pictures.front().data(), pictures.front().size());
  search.fromSettings = settings.found;
  H264RebuiltSets base;
  base.log2MaxFrameNum = layout.log2MaxFrameNum;
  base.picOrderCntType = layout.picOrderCntType;
  base.log2MaxPicOrderCntLsb = layout.log2MaxPicOrderCntLsb;
  std::int32_t likelyQp = 26;
  std::vector<bool> entropy, transform;
  if (settings.found) {
    applySettings(settings, base);
    likelyQp = statedInitQp(settings);
    entropy = {base.cabac};
    transform = {base.transform8x8};
  } else {
    base.maxNumReorderFrames = kDefaultReorder;
    base.maxNumRefFrames = kMaxRefFrames;
    search.defaults = {"reorder depth 2", "chroma QP offset 0", "one reference index by default",
                       "no weighted prediction"};
    if (layout.cabacPossible) entropy.push_back(true);
    entropy.push_back(false);
    transform = {false, true};
  }
  if (!layout.frameNumShown) search.defaults.push_back("frame number of 4 bits");

  Trial trial;
  if (!trial.ready()) return search;
  const std::vector<std::uint8_t> firstSlice = slicesOf(pictures.front(), true);
  const std::vector<std::uint8_t> allSlices = slicesOf(pictures.front(), false);
  if (firstSlice.empty()) return search;

  // The trials in order: QPs nearest the likely one first; CAVLC once, as
  // it parses alike at every QP, at the likely one.
  struct Candidate {
    bool cabac;
    bool transform8x8;
    std::int32_t qp;
  };
  std::vector<Candidate> candidates;
  const std::vector<std::int32_t> qps = qpOrder(likelyQp, layout.picInitQpLow, layout.picInitQpHigh);
  for (std::size_t i = 0; i < qps.size(); ++i) {
    for (const bool cabac : entropy) {
      if (!cabac && i != 0) continue;
      for (const bool t8x8 : transform) candidates.push_back({cabac, t8x8, qps[i]});
    }
  }
  for (const Candidate& candidate : candidates) {
    H264RebuiltSets sets = base;
    sets.cabac = candidate.cabac;
    sets.transform8x8 = candidate.transform8x8;
    sets.picInitQp = candidate.qp;
    if (!settings.found) {
      sets.profileIdc = sets.transform8x8 ? kProfileHigh : sets.cabac ? kProfileMain : kProfileBaseline;
    }
    // Widths whose first rows decode, tried from the widest: a narrow
    // wrong width often decodes a few macroblocks by chance.
    std::vector<std::uint32_t> widths;
    sets.heightInMbs = kTrialRows;
    for (std::uint32_t mbs = 1; mbs <= kMaxWidthMbs; ++mbs) {
      sets.widthInMbs = mbs;
      if (trial.clean(withSets(sets, firstSlice), mbs * kMbSize, kTrialRows * kMbSize)) widths.push_back(mbs);
    }
    std::uint32_t bestArea = 0;
    for (auto it = widths.rbegin(); it != widths.rend(); ++it) {
      const std::uint32_t rows = largestCleanHeight(trial, sets, allSlices, *it);
      if (rows == 0 || *it * rows <= bestArea) continue;
      bestArea = *it * rows;
      search.sets = sets;
      search.sets.widthInMbs = *it;
      search.sets.heightInMbs = rows;
      search.found = true;
    }
    if (search.found) break;
  }
  search.trials = trial.count;
  if (!search.found) return search;
  if (!search.sets.cabac && !settings.found) {
    // CAVLC parses alike at every QP: nothing in the decode tells it.
    search.defaults.push_back("initial QP " + std::to_string(search.sets.picInitQp));
  }
  if (search.sets.heightInMbs * kMbSize == kCodedFullHd) search.sets.cropBottom = kFullHdCrop;
  search.annexB = h264AnnexBSets(search.sets);
  search.width = search.sets.widthInMbs * kMbSize - search.sets.cropRight;
  search.height = search.sets.heightInMbs * kMbSize - search.sets.cropBottom;
  return search;
}
