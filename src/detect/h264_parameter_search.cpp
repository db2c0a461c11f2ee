// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/h264_parameter_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "common/codec_table.h"
#include "detect/block_edge_measure.h"
#include "detect/h264_picture_crop.h"
#include "detect/h264_sequence_trial.h"
#include "platform/bgr_rows.h"
#include "platform/codec_manager.h"
#include "platform/codec_output.h"
#include "platform/decoder.h"
#include "source/exp_golomb_reader.h"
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
// The most bytes one macroblock takes: 384 samples of I_PCM, its type and
// alignment, with room for emulation prevention.
constexpr std::size_t kMostBytesPerMb = 400;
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

// The first macroblock of the picture's last slice (the most that any of
// its slices' first_mb_in_slice reads).
std::uint32_t lastSliceStart(const std::vector<std::uint8_t>& picture) {
  std::uint32_t last = 0;
  NalWalker walker(picture.data(), picture.size());
  NalUnit unit;
  while (walker.next(unit)) {
    if ((unit.type() != kNalSlice && unit.type() != kNalSliceIdr) || unit.length < 2) continue;
    ExpGolombReader fields(unit.bytes + 1, unit.length - 1);
    const std::uint32_t first = fields.ue(kMaxWidthMbs * kMaxHeightMbs);
    if (fields.ok()) last = std::max(last, first);
  }
  return last;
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
// cleanly at this width, when that height gives more than `toBeat`
// macroblocks; 0 otherwise, or when none does. Heights above the true one
// leave macroblocks to concealment. Heights under it decode a clean prefix
// where they hold the start of every slice (with one slice, every height),
// and fail where a slice starts past their end. So the clean heights run
// up to the true one, and the search goes up until they end.
//
// The run starts at the least height that holds `leastMbs` macroblocks
// (the last slice's first one, and what the picture's bytes fill): every
// height under it fails, and at the true width every one from it up to the
// true height is clean. Where the least height is already more than half
// the first height that would beat `toBeat`, each trial decodes most of
// the picture, and that height is tried first: where it fails, the run ends
// below it (most wrong widths cost that one trial); where it is clean, the
// heights under it are tried too, as the run must reach it unbroken. Where
// the least height is small, its trials are cheap and fail at once at most
// wrong widths, and the run is walked up from it.
std::uint32_t largestCleanHeight(Trial& trial, const H264RebuiltSets& base, const std::vector<std::uint8_t>& slices,
                                 std::uint32_t widthMbs, std::uint32_t leastMbs, std::uint32_t toBeat) {
  H264RebuiltSets sets = base;
  sets.widthInMbs = widthMbs;
  const std::uint32_t tallest = std::min(kMaxHeightMbs, kMaxAspect * widthMbs);
  const std::uint32_t least = std::max(1u, (leastMbs + widthMbs - 1) / widthMbs);
  const std::uint32_t needed = std::max(least, toBeat / widthMbs + 1);
  if (needed > tallest) return 0;
  const auto clean = [&](std::uint32_t rows) {
    sets.heightInMbs = rows;
    return trial.clean(withSets(sets, slices), widthMbs * kMbSize, rows * kMbSize);
  };
  const bool tallFirst = needed > least && 2 * least >= needed;
  if (tallFirst) {
    if (!clean(needed)) return 0;
    for (std::uint32_t rows = least; rows < needed; ++rows) {
      if (!clean(rows)) return 0;
    }
  }
  std::uint32_t best = tallFirst ? needed : 0;
  // Every height from the least up to the true one decodes cleanly: at
  // the first that does not, the run has ended or, at a wrong width,
  // never began.
  for (std::uint32_t rows = tallFirst ? needed + 1 : least; rows <= tallest; ++rows) {
    if (!clean(rows)) break;
    best = rows;
  }
  return best;
}


// Pictures a choice is confirmed over: decoded twice, every one of them
// clean, and the same pictures both times.
constexpr std::size_t kConfirmedPictures = 30;
// Pictures the picture evidence reads (the inter-prediction choices read
// as many as the confirmation: a wrong reference count may decode cleanly
// for a dozen pictures).
constexpr std::size_t kInterPictures = 10;
// Pictures a reordering stream may decode before the one it shows next.
constexpr std::size_t kReorderReach = 4;
constexpr std::uint32_t kMaxRefIdxL1 = 4;
// Reference frames kept beyond the fewest a B stream needs, tried with
// each list 0 default (x264 keeps one more than its references for a
// B pyramid, and its default names fewer than it uses).
constexpr std::uint32_t kMoreKeptTried = 3;
constexpr std::int32_t kMaxChromaQpOffset = 12;
constexpr std::uint32_t kTransformBlock = 4;
// A picture whose neighbouring samples step less than this on average
// tells nothing of the quantiser: a flat picture decodes alike at any QP.
// The luma's clipping and block edges still read on smooth pictures (film
// scaled up to 1080p steps about 0.75); the chroma's need more.
constexpr double kLeastDetail = 1.0;
constexpr double kLeastLumaDetail = 0.5;
constexpr std::uint32_t kSliceP = 0, kSliceB = 1, kSliceSp = 3, kSliceTypeKinds = 5;
constexpr std::uint8_t kRefIdcMask = 0x60;
constexpr std::uint32_t kMaxFirstMb = 139264;
constexpr std::uint32_t kMaxSliceType = 9;
// weighted_bipred_idc: none, explicit (a table in each B slice header),
// implicit (weights from the pictures' distances).
constexpr std::uint32_t kBipredNone = 0, kBipredExplicit = 1, kBipredImplicit = 2;

// The slice types a picture holds, and whether it is a reference picture.
struct PictureKind {
  bool predicted = false;  // P or SP slices
  bool bipredicted = false;
  bool reference = false;
};
PictureKind kindOf(const std::vector<std::uint8_t>& picture) {
  PictureKind kind;
  NalWalker walker(picture.data(), picture.size());
  NalUnit unit;
  while (walker.next(unit)) {
    if ((unit.type() != kNalSlice && unit.type() != kNalSliceIdr) || unit.length < 2) continue;
    kind.reference = kind.reference || (unit.bytes[0] & kRefIdcMask) != 0;
    ExpGolombReader fields(unit.bytes + 1, unit.length - 1);
    fields.ue(kMaxFirstMb);
    const std::uint32_t type = fields.ue(kMaxSliceType) % kSliceTypeKinds;
    if (!fields.ok()) continue;
    kind.predicted = kind.predicted || type == kSliceP || type == kSliceSp;
    kind.bipredicted = kind.bipredicted || type == kSliceB;
  }
  return kind;
}

using Pictures = std::vector<std::vector<std::uint8_t>>;

std::uint32_t codedWidth(const H264RebuiltSets& sets) { return sets.widthInMbs * kMbSize; }
std::uint32_t codedHeight(const H264RebuiltSets& sets) { return sets.heightInMbs * kMbSize; }

// Whether the first `count` of `pictures` decode under `sets` with no
// error, each giving its picture.
bool decodesClean(H264SequenceTrial& run, const H264RebuiltSets& sets, const Pictures& pictures, std::size_t count) {
  count = std::min(count, pictures.size());
  RunTally tally;
  return run.decode(h264AnnexBSets(sets), pictures, count, codedWidth(sets), codedHeight(sets), true, tally) &&
         tally.errors == 0 && tally.pictures == count;
}

// The choice confirmed: the first pictures decode clean twice, to the same
// pictures.
bool confirmed(H264SequenceTrial& run, const H264RebuiltSets& sets, const Pictures& pictures) {
  const std::size_t count = std::min(kConfirmedPictures, pictures.size());
  RunTally first, second;
  const std::vector<std::uint8_t> annexB = h264AnnexBSets(sets);
  const auto decode = [&](H264SequenceTrial& trial, RunTally& tally) {
    return trial.decode(annexB, pictures, count, codedWidth(sets), codedHeight(sets), false, tally);
  };
  // The two decodes side by side, the second on a thread of its own (on
  // this one when no thread can start).
  bool secondDecoded = false;
  std::thread worker;
  try {
    worker = std::thread([&] {
      H264SequenceTrial twin(true);
      secondDecoded = decode(twin, second);
    });
  } catch (const std::system_error&) {
  }
  const bool firstDecoded = decode(run, first);
  if (worker.joinable()) {
    worker.join();
  } else {
    secondDecoded = decode(run, second);
  }
  return firstDecoded && secondDecoded && first.errors == 0 && second.errors == 0 && first.pictures == count &&
         second.pictures == count && first.digest == second.digest;
}

// A least blocky value counts only when the values this near it on either
// side were measured and are more blocky.
constexpr std::size_t kClearMinimumReach = 3;

// What the picture evidence reads: the block edges of one picture's luma
// or chroma, or the flicker between each picture and the one shown before.
enum class Evidence { Luma, Chroma, Flicker };

BlockEdges chromaEdges(const RunTally& tally) {
  const std::uint32_t width = (tally.width + 1) / 2, height = (tally.height + 1) / 2;
  const BlockEdges cb = measureBlockEdges(tally.cb, width, height, kTransformBlock);
  const BlockEdges cr = measureBlockEdges(tally.cr, width, height, kTransformBlock);
  BlockEdges both;
  both.edgeStep = cb.edgeStep + cr.edgeStep;
  both.innerStep = cb.innerStep + cr.innerStep;
  return both;
}

// The first picture shown, in output order, whose luma has `leastDetail`, as the
// run under `sets` gives them; -1 when none has.
int firstDetailedPicture(H264SequenceTrial& run, const H264RebuiltSets& sets, const Pictures& pictures,
                         double leastDetail) {
  int index = -1, shown = 0;
  const auto seen = [&](const RunTally& tally) {
    if (index < 0 && measureBlockEdges(tally.luma, tally.width, tally.height, kTransformBlock).innerStep >= leastDetail) {
      index = shown;
    }
    ++shown;
  };
  RunTally tally;
  const std::size_t count = std::min(kInterPictures, pictures.size());
  if (!run.decodeEach(h264AnnexBSets(sets), pictures, count, codedWidth(sets), codedHeight(sets), seen, tally)) return -1;
  return index;
}

// What a run under one choice shows: its evidence (negative when the run
// has errors or lacks the picture), and the share of the measured
// picture's luma samples clipped to 0 or 255.
struct Reading {
  double value = -1;
  double clipped = 0;
  double across = -1;  // the block edge ratios summed over that picture and the ones shown after it
};

// The share of clipped samples that counts as none: a few samples of a
// picture's brightest detail.
constexpr double kClipsNothing = 1e-4;

// Where the luma starts to clip as the QP grows: a residual scaled past its
// encoder's scale overshoots the sample range, while the encoder's own
// reconstruction stays near its source (at most its saturated samples
// clip). The true QP is the last one that clips nothing or the first that
// does. It is looked for among every kOnsetStride-th value first.
constexpr std::size_t kOnsetStride = 4;

// Where a dip in the block edges over the following pictures is looked
// for, around the clipping onset: how far below and above it, the most a
// value there may clip, and how much less blocky than both neighbours it
// must be.
constexpr std::size_t kDipBefore = 2;
constexpr std::size_t kDipAfter = 4;
constexpr double kClipsLittle = 0.01;
constexpr double kClearDip = 0.0075;

// How much less blocky a value must be to be taken over its neighbour.
constexpr double kClearlyLessBlocky = 0.005;

double clippedShare(const std::vector<std::uint8_t>& plane) {
  if (plane.empty()) return 0;
  std::size_t clipped = 0;
  for (const std::uint8_t sample : plane) clipped += sample == 0 || sample == UINT8_MAX;
  return static_cast<double>(clipped) / static_cast<double>(plane.size());
}

// The evidence under `sets`: the block edge ratio of the picture shown at
// `index`, or the mean step between consecutive pictures shown.
Reading measureEvidence(H264SequenceTrial& run, const H264RebuiltSets& sets, const Pictures& pictures,
                        Evidence evidence, int index, std::size_t shownAfter, bool across) {
  Reading reading;
  double measure = -1;
  int shown = 0;
  std::vector<std::uint8_t> before;
  double flicker = 0, acrossSum = -1;
  std::size_t steps = 0;
  const auto seen = [&](const RunTally& tally) {
    if (evidence == Evidence::Flicker) {
      if (!before.empty() && before.size() == tally.luma.size()) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
          sum += static_cast<std::uint64_t>(std::abs(before[i] - tally.luma[i]));
        }
        flicker += static_cast<double>(sum) / static_cast<double>(before.size());
        ++steps;
      }
      before = tally.luma;
    } else if (shown >= index) {
      const double ratio = evidence == Evidence::Luma
                               ? measureBlockEdges(tally.luma, tally.width, tally.height, kTransformBlock).ratio()
                               : chromaEdges(tally).ratio();
      if (shown == index) {
        reading.clipped = clippedShare(tally.luma);
        measure = ratio;
      }
      acrossSum = acrossSum < 0 ? ratio : acrossSum + ratio;
    }
    ++shown;
  };
  RunTally tally;
  // The measured picture alone needs the pictures decoded up to it and,
  // in a reordering stream, the few decoded before it is shown.
  const std::size_t count =
      std::min(evidence == Evidence::Flicker || across ? kInterPictures : index + shownAfter, pictures.size());
  // Chroma read on the IDR picture itself is read as its blocks came out,
  // before the deblocking filter smooths their edges by the very QP
  // searched; luma reads best filtered.
  const bool unfiltered = evidence == Evidence::Chroma && index == 0;
  run.unfiltered(unfiltered);
  const bool decoded = run.decodeEach(h264AnnexBSets(sets), pictures, unfiltered ? 1 : count, codedWidth(sets),
                                      codedHeight(sets), seen, tally);
  run.unfiltered(false);
  if (!decoded || tally.errors != 0) return reading;
  if (evidence == Evidence::Flicker) {
    if (steps != 0) reading.value = flicker / static_cast<double>(steps);
  } else if (measure > 0) {
    reading.value = measure;
    if (across) reading.across = acrossSum;
  }
  return reading;
}


// From `from`, the way to neighbouring values while one clips little, is
// less blocky on the measured picture and clearly less blocky over the
// pictures after it.
template <typename ReadingOf>
std::size_t lessBlockyNeighbour(const ReadingOf& reading, std::size_t count, std::size_t from) {
  const auto better = [&](std::size_t to) {
    const Reading &at = reading(from), &next = reading(to);
    return next.value >= 0 && next.across >= 0 && next.clipped <= kClipsLittle && next.value < at.value &&
           next.across < at.across * (1 - kClearlyLessBlocky);
  };
  for (bool moved = true; moved;) {
    moved = false;
    for (const std::size_t to : {from - 1, from + 1}) {  // below the first wraps past `count`
      if (to < count && better(to)) {
        from = to;
        moved = true;
        break;
      }
    }
  }
  return from;
}

// The value of `field` in `sets`, among `values` (in order), that the
// pictures' evidence favours: the least flicker; for the QP, of the two at
// the clipping onset, the less blocky; else the least blocky picture, when
// that is clear. False when no value is favoured; `sets` is then as it was.
template <typename T>
bool favoured(H264SequenceTrial& run, H264RebuiltSets& sets, T H264RebuiltSets::*field, const std::vector<T>& values,
              const Pictures& pictures, Evidence evidence) {
  const int index =
      evidence == Evidence::Flicker
          ? 0
          : firstDetailedPicture(run, sets, pictures, evidence == Evidence::Luma ? kLeastLumaDetail : kLeastDetail);
  if (index < 0 || values.empty()) return false;
  const std::size_t shownAfter = kReorderReach;
  std::vector<Reading> readings(values.size());
  std::vector<bool> measured(values.size(), false), measuredAcross(values.size(), false);
  const auto measure = [&](std::size_t i, bool across) -> const Reading& {
    if (!measured[i] || (across && !measuredAcross[i])) {
      H264RebuiltSets trial = sets;
      trial.*field = values[i];
      readings[i] = measureEvidence(run, trial, pictures, evidence, index, shownAfter, across);
      measured[i] = true;
      measuredAcross[i] = across;
    }
    return readings[i];
  };
  const auto reading = [&](std::size_t i) -> const Reading& { return measure(i, false); };
  const auto readingAcross = [&](std::size_t i) -> const Reading& { return measure(i, true); };
  if (evidence == Evidence::Luma) {
    // The clipping grows with the QP: the onset is looked for among every
    // few values from the top, then between the two found.
    std::size_t below = values.size();
    for (std::size_t i = values.size(); i-- > 0;) {
      if (i % kOnsetStride != 0 && i != 0) continue;
      if (reading(i).value >= 0 && reading(i).clipped <= kClipsNothing) {
        below = i;
        break;
      }
    }
    for (std::size_t i = below; i < values.size() && i <= below + kOnsetStride; ++i) reading(i);
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) reading(i);
  }
  if (evidence == Evidence::Luma) {
    std::size_t onset = values.size();
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
      if (measured[i] && measured[i + 1] && readings[i].value >= 0 && readings[i + 1].value >= 0 &&
          readings[i].clipped <= kClipsNothing && readings[i + 1].clipped > kClipsNothing) {
        onset = i;
      }
    }
    if (onset == values.size()) {
      // No onset: the least blocky of them all.
      for (std::size_t i = 0; i < values.size(); ++i) reading(i);
    } else {
      // The first to clip, only when clearly less blocky: its few clipped
      // samples are then the source's own saturated ones.
      const bool clipping = readings[onset + 1].clipped <= kClipsLittle &&
                            readings[onset + 1].value < readings[onset].value * (1 - kClearlyLessBlocky);
      std::size_t chosen = clipping ? onset + 1 : onset;
      // Unless a value near the onset shows a clear dip, on the picture
      // and over the pictures that follow it alike: the encoder's QP is
      // less blocky than both its neighbours, whose misscaled residuals
      // also drift from picture to picture.
      const std::size_t first = onset >= kDipBefore + 1 ? onset - kDipBefore : 1;
      const std::size_t last = std::min(values.size() - 2, onset + kDipAfter);
      double deepest = kClearDip;
      for (std::size_t i = first; i <= last; ++i) {
        if (reading(i).value < 0 || reading(i).clipped > kClipsLittle) continue;
        const Reading &low = readingAcross(i - 1), &at = readingAcross(i), &high = readingAcross(i + 1);
        if (low.across < 0 || at.across < 0 || high.across < 0 || at.clipped > kClipsLittle) continue;
        const double dip = std::min(std::min(low.across, high.across) / at.across,
                                    std::min(low.value, high.value) / at.value) - 1;
        if (dip > deepest) {
          deepest = dip;
          chosen = i;
        }
      }
      // Without a dip, a neighbour less blocky on the picture and over the
      // pictures after it alike is nearer the encoder's QP.
      if (deepest == kClearDip) chosen = lessBlockyNeighbour(readingAcross, values.size(), chosen);
      sets.*field = values[chosen];
      return true;
    }
  }
  std::size_t chosen = values.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (readings[i].value < 0) continue;
    if (chosen == values.size() || readings[i].value < readings[chosen].value) chosen = i;
  }
  if (chosen == values.size()) return false;
  // Evidence that keeps falling towards an end of the range, or a minimum
  // no lower than a near value, tells nothing (pictures of noise).
  if (evidence != Evidence::Flicker) {
    if (chosen < kClearMinimumReach || chosen + kClearMinimumReach >= values.size()) return false;
    for (std::size_t i = chosen - kClearMinimumReach; i <= chosen + kClearMinimumReach; ++i) {
      if (i != chosen && (readings[i].value < 0 || readings[i].value <= readings[chosen].value)) return false;
    }
  }
  sets.*field = values[chosen];
  return true;
}

// What the slices parse alike under and the settings would have stated,
// chosen by decoding: the inter-prediction fields of the PPS (reference
// index defaults, weighted prediction) by the first pictures decoding
// clean; the quantiser fields that never change parsing (a CAVLC stream's
// initial QP, the chroma QP offset, implicit against no bi-prediction
// weights) by the least blocky pictures; max_num_ref_frames from the
// references the slices may use. False when no choice decodes.
bool chooseUnstated(H264SequenceTrial& run, H264RebuiltSets& sets, const Pictures& pictures, std::int32_t qpLow,
                    std::int32_t qpHigh, std::vector<std::string>& defaults) {
  const std::size_t reach = std::min(kConfirmedPictures, pictures.size());
  // P pictures alone first: the ones before the first B picture others
  // refer to, without the B pictures no picture refers to.
  Pictures predicted;
  bool anyP = false, anyB = false, bReference = false;
  for (std::size_t i = 0; i < reach; ++i) {
    const PictureKind kind = kindOf(pictures[i]);
    anyB = anyB || kind.bipredicted;
    bReference = bReference || (kind.bipredicted && kind.reference);
    if (kind.bipredicted && kind.reference) break;
    if (kind.bipredicted) continue;
    anyP = anyP || kind.predicted;
    predicted.push_back(pictures[i]);
  }
  for (std::size_t i = predicted.size(); i < reach; ++i) anyB = anyB || kindOf(pictures[i]).bipredicted;
  if (anyP) {
    bool found = false;
    for (std::uint32_t refs = 1; refs <= kMaxRefFrames && !found; ++refs) {
      for (const bool weighted : {false, true}) {
        sets.numRefIdxL0Default = refs;
        sets.weightedPred = weighted;
        if (decodesClean(run, sets, predicted, predicted.size())) {
          found = true;
          break;
        }
      }
    }
    if (!found) return false;
  }
  if (anyB) {
    // The P pictures before the first B picture may all have stated their
    // reference count: the list 0 default then shows only with the B
    // pictures, and is searched on from the one the P pictures took.
    // B pictures' lists depend on the reference frames kept (too many, and
    // the pictures a list holds differ from the encoder's), so a few counts
    // above the list 0 default are tried with each.
    bool found = false;
    for (std::uint32_t refsL0 = sets.numRefIdxL0Default; refsL0 <= kMaxRefFrames && !found; ++refsL0) {
      sets.numRefIdxL0Default = refsL0;
      const std::uint32_t fewestKept = std::max(refsL0, 2u);
      for (std::uint32_t kept = fewestKept; kept <= std::min(kMaxRefFrames, fewestKept + kMoreKeptTried) && !found;
           ++kept) {
        sets.maxNumRefFrames = kept;
        for (std::uint32_t refs = 1; refs <= kMaxRefIdxL1 && !found; ++refs) {
          for (const std::uint32_t bipred : {kBipredNone, kBipredExplicit}) {
            sets.numRefIdxL1Default = refs;
            sets.weightedBipredIdc = bipred;
            if (decodesClean(run, sets, pictures, reach)) {
              found = true;
              break;
            }
          }
        }
      }
    }
    if (!found) return false;
    if (sets.weightedBipredIdc == kBipredNone &&
        !favoured(run, sets, &H264RebuiltSets::weightedBipredIdc, {kBipredNone, kBipredImplicit}, pictures,
                  Evidence::Flicker)) {
      return false;
    }
  }
  if (!sets.cabac) {
    std::vector<std::int32_t> qps;
    for (std::int32_t qp = std::max(0, qpLow); qp <= std::min(kMaxQp, qpHigh); ++qp) qps.push_back(qp);
    if (!favoured(run, sets, &H264RebuiltSets::picInitQp, qps, pictures, Evidence::Luma)) {
      defaults.push_back("initial QP " + std::to_string(sets.picInitQp));
    }
  }
  std::vector<std::int32_t> offsets;
  for (std::int32_t offset = -kMaxChromaQpOffset; offset <= kMaxChromaQpOffset; ++offset) offsets.push_back(offset);
  if (!favoured(run, sets, &H264RebuiltSets::chromaQpIndexOffset, offsets, pictures, Evidence::Chroma)) {
    defaults.push_back("chroma QP offset " + std::to_string(sets.chromaQpIndexOffset));
  }
  // The fewest reference frames under which the pictures find every one
  // they refer to (too few, and the sliding window drops one still used).
  const std::uint32_t mostKept = anyB ? sets.maxNumRefFrames : kMaxRefFrames;
  for (std::uint32_t refs = std::max(sets.numRefIdxL0Default, anyB ? 2u : 1u); refs <= mostKept; ++refs) {
    sets.maxNumRefFrames = refs;
    if (decodesClean(run, sets, pictures, kConfirmedPictures)) return true;
  }
  return false;
}

// The cropping the pictures' padding shows, at each edge that shows it;
// an edge that shows nothing keeps its coded side, and says so (a coded
// height of 1088 is taken as 1080 still).
void applyPictureCrop(H264RebuiltSets& sets, const Pictures& pictures, std::vector<std::string>& defaults) {
  const H264PictureCrop crop = findH264PictureCrop(sets, pictures);
  sets.cropRight = crop.right;
  sets.cropBottom = crop.bottom;
  if (!crop.rightSure) defaults.push_back("the coded width " + std::to_string(codedWidth(sets)));
  if (!crop.bottomSure) {
    defaults.push_back(codedHeight(sets) == kCodedFullHd
                           ? "the height " + std::to_string(kCodedFullHd - kFullHdCrop) + " of " +
                                 std::to_string(kCodedFullHd) + " coded"
                           : "the coded height " + std::to_string(codedHeight(sets)));
  }
}

}  // namespace

H264ParameterSearch rebuildH264Parameters(const std::vector<std::vector<std::uint8_t>>& pictures,
                                          const PicturesUnder& picturesUnder) {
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
  std::vector<std::string> defaults;
  if (settings.found) {
    applySettings(settings, base);
    likelyQp = statedInitQp(settings);
    entropy = {base.cabac};
    transform = {base.transform8x8};
  } else {
    base.maxNumReorderFrames = kDefaultReorder;
    defaults = {"reorder depth 2"};
    if (layout.cabacPossible) entropy.push_back(true);
    entropy.push_back(false);
    transform = {false, true};
  }
  if (!layout.frameNumShown) defaults.push_back("frame number of 4 bits");

  Trial trial;
  H264SequenceTrial run;
  if (!trial.ready() || !run.ready()) return search;
  const std::vector<std::uint8_t> firstSlice = slicesOf(pictures.front(), true);
  const std::vector<std::uint8_t> allSlices = slicesOf(pictures.front(), false);
  if (firstSlice.empty()) return search;

  // No macroblock takes more bytes than a PCM one: a size with fewer
  // macroblocks than the picture's bytes could fill decoded a prefix of it
  // (a CABAC slice ends cleanly at the picture's last macroblock).
  const std::uint32_t leastMbs = static_cast<std::uint32_t>(allSlices.size() / kMostBytesPerMb);
  const std::uint32_t lastFirstMb = lastSliceStart(pictures.front());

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
    H264RebuiltSets sized = sets;
    for (auto it = widths.rbegin(); it != widths.rend(); ++it) {
      const std::uint32_t rows = largestCleanHeight(trial, sets, allSlices, *it, std::max(leastMbs, lastFirstMb + 1), bestArea);
      if (rows == 0 || *it * rows <= bestArea || *it * rows < leastMbs) continue;
      bestArea = *it * rows;
      sized.widthInMbs = *it;
      sized.heightInMbs = rows;
    }
    if (bestArea == 0) continue;
    // The size found; what the slices do not show is chosen by decoding,
    // and the whole confirmed over the first pictures. A choice that fails
    // is dropped for the next candidate.
    std::vector<std::string> unstated = defaults;
    // Gathered again under the sets found, the pictures lose units taken
    // for slices while no set told what a slice must state (sound).
    const Pictures gathered = picturesUnder ? picturesUnder(h264AnnexBSets(sized)) : Pictures{};
    const Pictures& runPictures = gathered.empty() ? pictures : gathered;
    if (!settings.found &&
        !chooseUnstated(run, sized, runPictures, layout.picInitQpLow, layout.picInitQpHigh, unstated)) {
      continue;
    }
    if (!confirmed(run, sized, runPictures)) continue;
    applyPictureCrop(sized, runPictures, unstated);
    search.sets = sized;
    search.defaults = unstated;
    search.found = true;
    break;
  }
  search.trials = trial.count;
  search.pictureDecodes = run.pictures;
  if (!search.found) return search;
  if (search.sets.heightInMbs * kMbSize == kCodedFullHd && search.sets.cropBottom == 0) {
    search.sets.cropBottom = kFullHdCrop;
  }
  search.annexB = h264AnnexBSets(search.sets);
  search.width = search.sets.widthInMbs * kMbSize - search.sets.cropRight;
  search.height = search.sets.heightInMbs * kMbSize - search.sets.cropBottom;
  return search;
}
