// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/resolution_sweep.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/codec_table.h"
#include "common/vote.h"
#include "detect/decoder_library.h"
#include "detect/keyframe_check.h"
#include "detect/resolution_probe.h"
#include "detect/stated_size_check.h"
#include "run/run_probe.h"
#include "source/input_file.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kPlainEdges{"plain_edges", ReportTopic::SizeEvidence,
                                 "The keyframes' picture %s plain, which shows nothing of where it ends: if it is a "
                                 "few %s smaller than %d x %d, give the resolution with -h and -v.\n",
                                 "where unit width height plain_right plain_bottom"};
constexpr ReportLine kNearlyEdges{"nearly_repeating_edges", ReportTopic::SizeEvidence,
                                  "The keyframes' last %s nearly repeat, which shows only roughly where the picture "
                                  "ends at its %s: if it is not %d x %d, give the resolution with -h and -v.\n",
                                  "- - width height right bottom"};
constexpr ReportLine kPaddedPicture{"padding_rows", ReportTopic::SizeEvidence,
                                    "The keyframes' picture ends at %d x %d; the encoder padded it to %d x %d.\n",
                                    "width height padded_width padded_height"};
constexpr ReportLine kKeyframeStates{"keyframe_states_size", ReportTopic::SizeEvidence,
                                     "This keyframe states a resolution of %d x %d.\n", "width height"};
constexpr ReportLine kStatedFails{"stated_size_fails", ReportTopic::SizeEvidence,
                                  "It does not decode at that resolution.\n", "decodes"};
constexpr ReportLine kStatedDecodes{"stated_size_decodes", ReportTopic::SizeEvidence,
                                    "It decodes at that resolution.\n", "decodes"};
constexpr ReportLine kSizesDisagree{"sizes_disagree", ReportTopic::Refusal,
                                    "The keyframes disagree on the resolution: %d x %d and %d x %d; give it with -h "
                                    "and -v.\n",
                                    "width height rival_width rival_height"};
constexpr ReportLine kVoteSplit{"vote_split", ReportTopic::SizeEvidence,
                                "The vote was split: %d of %d keyframes gave another resolution.\n",
                                "against keyframes"};
constexpr ReportLine kNoAgreement{"no_size_agreed", ReportTopic::Refusal,
                                  "No resolution agreed on after %d keyframes.\n", "keyframes"};
constexpr ReportLine kDetectedAtEnd{
    "size_detected", ReportTopic::PictureSize,
    "Resolution detected: %d x %d (keyframes agreeing: %d; no more keyframes in this file)\n",
    "width height agreeing_keyframes sweeps how"};
constexpr ReportLine kAllFlat{"all_keyframes_flat", ReportTopic::SizeEvidence,
                              "Every keyframe that decoded is flat enough to decode alike at several resolutions.\n",
                              ""};
constexpr ReportLine kTooFewKeyframes{"too_few_keyframes", ReportTopic::Refusal,
                                      "There are less than %d keyframes in this file; it has %d.\n",
                                      "start_keyframe keyframes"};
constexpr ReportLine kSweep{"sweep", ReportTopic::SizeEvidence, "Sweep #%d\n", "sweep"};
constexpr ReportLine kKeyframeAlike{
    "keyframe_alike", ReportTopic::SizeEvidence,
    "This keyframe decodes alike at other resolutions of as many macroblocks; it is no evidence.\n",
    "width height"};
constexpr ReportLine kKeyframeCorrupt{"keyframe_corrupt", ReportTopic::SizeEvidence,
                                      "This frame appears to be corrupt.\n", ""};
constexpr ReportLine kDetected{"size_detected", ReportTopic::PictureSize, "Resolution detected: %d x %d\n",
                               "width height agreeing_keyframes sweeps how"};

using SizePair = std::pair<std::uint32_t, std::uint32_t>;

void setSweepBounds(ResolutionProbe& probe) {
  probe.setStep(kSizeStep);
  probe.setMinWidth(kMinWidth);
  probe.setMinHeight(kMinHeight);
  probe.setMaxWidth(kMaxWidth);
  probe.setMaxHeight(kMaxHeight);
}

// Which edges of a keyframe's picture show nothing of where it ends.
struct EdgeEvidence {
  bool plainRight = false;
  bool plainBottom = false;
  bool nearlyRight = false;  // nothing sure: the side shown is a guess
  bool nearlyBottom = false;
};

// What one keyframe decoded at the agreed size shows of where its picture
// ends inside it.
struct PaddingEvidence {
  SizePair picture;
  EdgeEvidence edges;
};

// Keyframes past the sweep's that are decoded at the agreed size when every
// agreeing keyframe is plain at an edge: footage often turns plain for a
// while, and a later keyframe may show where the padding begins.
constexpr std::size_t kFurtherKeyframes = 12;

// One side of the picture: the largest that the keyframes showing something
// sure at that edge show, or 0 when none does. A keyframe that shows no
// padding keeps the coded side. With `guesses`, the keyframes that show
// nothing sure count instead when none shows anything sure.
std::uint32_t pictureSide(const std::vector<PaddingEvidence>& evidence, std::uint32_t coded, bool bottom,
                          bool guesses = false) {
  std::uint32_t side = 0;
  for (const PaddingEvidence& e : evidence) {
    if (bottom ? e.edges.plainBottom : e.edges.plainRight) continue;
    if ((bottom ? e.edges.nearlyBottom : e.edges.nearlyRight) != guesses) continue;
    const std::uint32_t shown = bottom ? e.picture.second : e.picture.first;
    side = std::max(side, shown == 0 ? coded : shown);
  }
  return side;
}

// Whether the sure side at an edge is in doubt: other keyframes show the
// last lines nearly repeating there, and those showing something sure are
// no clear majority of all that show anything. One keyframe can misjudge a
// few lines of padding, so it alone does not outweigh several that show the
// edge only roughly.
bool sureSideDoubted(const std::vector<PaddingEvidence>& evidence, bool bottom) {
  std::size_t sure = 0;
  std::size_t nearly = 0;
  for (const PaddingEvidence& e : evidence) {
    if (bottom ? e.edges.plainBottom : e.edges.plainRight) continue;
    ++((bottom ? e.edges.nearlyBottom : e.edges.nearlyRight) ? nearly : sure);
  }
  return nearly > 0 && sure <= nearly;
}

// Whether an edge's side is settled: some keyframe shows it surely, and
// not in doubt.
bool settledSide(const std::vector<PaddingEvidence>& evidence, std::uint32_t coded, bool bottom) {
  return pictureSide(evidence, coded, bottom) != 0 && !sureSideDoubted(evidence, bottom);
}

// Adds the evidence of the keyframes after `lastSwept`, decoded cleanly at
// the agreed size, until each side is settled or kFurtherKeyframes were
// read.
void gatherFurtherEvidence(fourcc codec, const SizePair& agreed, const ChunkScanner& scanner, ChunkRef lastSwept,
                           std::vector<PaddingEvidence>& evidence) {
  KeyframeCheck check(codec, agreed.first, agreed.second);
  if (!check.ready()) return;
  ChunkRef keyframe = lastSwept;
  for (std::size_t read = 0; read < kFurtherKeyframes; ++read) {
    if (settledSide(evidence, agreed.first, false) && settledSide(evidence, agreed.second, true)) return;
    keyframe = scanner.findNextKeyframe(keyframe + 1);
    if (keyframe == kNotFound) return;
    ChunkKind nextKind = ChunkKind::None;
    const ChunkBody body = scanner.readChunk(keyframe, scanner.findNextBySize(keyframe, ChunkKind::Keyframe, nextKind));
    if (!body.sizeFits || !check.decodesCleanly(body.data, body.declaredSize)) continue;
    const PaddingFinding found = check.padding();
    const PlainEdges& edges = found.edges;
    evidence.push_back(
        {{found.picture.width, found.picture.height}, {edges.right, edges.bottom, edges.nearlyRight, edges.nearlyBottom}});
  }
}

// Says so when no keyframe shows where the picture ends at an edge: the
// picture may be up to a macroblock smaller there, and only the user knows.
// Where some showed it nearly, the side taken is their guess.
void reportNearlyEdges(const SizePair& picture, bool right, bool bottom) {
  if (!right && !bottom) return;
  const char* where = right && bottom ? "right edge and bottom" : right ? "right edge" : "bottom";
  runReport().tell(kNearlyEdges, {right && !bottom ? "columns" : "lines", where, static_cast<int>(picture.first),
                                  static_cast<int>(picture.second), right, bottom});
}

void reportPlainEdges(const SizePair& agreed, bool right, bool bottom) {
  if (!right && !bottom) return;
  const char* where = right && bottom ? "right edge and bottom are" : right ? "right edge is" : "bottom is";
  runReport().tell(kPlainEdges, {where, right && bottom ? "pixels" : right ? "columns" : "lines",
                                 static_cast<int>(agreed.first), static_cast<int>(agreed.second), right, bottom});
}

// The picture of the agreed size. Each keyframe that gave it shows its
// picture ending where its padding begins, or nothing at an edge where it
// is plain; the picture ends where that holds for every keyframe that shows
// anything, so one that shows no padding keeps the agreed size. Where every
// agreeing keyframe is plain, later keyframes of the file are read too.
// Says so when the picture is smaller, and when an edge stays unknown.
SizePair agreedPicture(const SizePair& agreed, const std::vector<SizePair>& sizes,
                       const std::vector<SizePair>& pictures, const std::vector<EdgeEvidence>& edges, fourcc codec,
                       const ChunkScanner& scanner, ChunkRef lastSwept) {
  std::vector<PaddingEvidence> evidence;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] == agreed) evidence.push_back({pictures[i], edges[i]});
  }
  gatherFurtherEvidence(codec, agreed, scanner, lastSwept, evidence);
  std::uint32_t width = pictureSide(evidence, agreed.first, false);
  std::uint32_t height = pictureSide(evidence, agreed.second, true);
  // Where nothing sure showed, the keyframes that showed something nearly
  // give their guess.
  const std::uint32_t guessedWidth = width == 0 ? pictureSide(evidence, agreed.first, false, true) : 0;
  const std::uint32_t guessedHeight = height == 0 ? pictureSide(evidence, agreed.second, true, true) : 0;
  const bool roughWidth = guessedWidth != 0 || (width != 0 && sureSideDoubted(evidence, false));
  const bool roughHeight = guessedHeight != 0 || (height != 0 && sureSideDoubted(evidence, true));
  if (guessedWidth != 0) width = guessedWidth;
  if (guessedHeight != 0) height = guessedHeight;
  const SizePair picture{width == 0 ? agreed.first : width, height == 0 ? agreed.second : height};
  if (picture != agreed) {
    runReport().tell(kPaddedPicture, {static_cast<int>(picture.first), static_cast<int>(picture.second),
                                      static_cast<int>(agreed.first), static_cast<int>(agreed.second)});
  }
  reportNearlyEdges(picture, roughWidth, roughHeight);
  reportPlainEdges(agreed, width == 0, height == 0);
  return picture;
}

// A keyframe whose search ended without a size may state its own, where
// the row's syntax reads one (MPEG-4 Visual's video object layer header);
// one decode at that size confirms it.
bool confirmStatedSize(ResolutionProbe& probe, fourcc codec, const ChunkBody& body, SizePair& size) {
  const CodecInfo* info = findCodec(codec);
  if (info == nullptr || info->syntax == nullptr) return false;
  PictureSize stated;
  if (!info->syntax->statedSize(body.data, body.declaredSize, stated)) return false;
  runReport().tell(kKeyframeStates, {stated.width, stated.height});
  const bool decodes = decodesAtStatedSize(probe, body.data, body.declaredSize, stated.width, stated.height);
  setSweepBounds(probe);
  if (!decodes) {
    runReport().tell(kStatedFails, {false});
    return false;
  }
  runReport().tell(kStatedDecodes, {true});
  size = {stated.width, stated.height};
  return true;
}

// Hands the probe up to `count` keyframes after `keyframe`, read as the
// sweep will read them, those that are there and sound.
void foreseeNextKeyframes(ResolutionProbe& probe, const ChunkScanner& scanner, ChunkRef keyframe, std::size_t count) {
  ChunkRef following = keyframe;
  for (std::size_t i = 0; i < count; ++i) {
    following = scanner.findNextKeyframe(following + 1);
    if (following == kNotFound) return;
    ChunkKind nextKind = ChunkKind::None;
    const ChunkBody body =
        scanner.readChunk(following, scanner.findNextBySize(following, ChunkKind::Keyframe, nextKind));
    if (body.sizeFits) probe.foresee(body.data, body.declaredSize);
  }
}

// The results that count: every keyframe's that told its size, and those of
// keyframes that decode alike at several sizes where one of the others gave
// the same size. The latter add no padding evidence.
void countedResults(const std::vector<SizePair>& sizes, const std::vector<SizePair>& alike,
                    std::vector<SizePair>& countedSizes) {
  countedSizes = sizes;
  for (const SizePair& size : alike) {
    if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) countedSizes.push_back(size);
  }
}

// Macroblocks of a size.
std::uint32_t macroblocks(const SizePair& size) {
  return ((size.first + kMacroblockSize - 1) / kMacroblockSize) * ((size.second + kMacroblockSize - 1) / kMacroblockSize);
}

// Another size than `agreed` that keyframes that told their size gave and
// that rivals it, or nullptr: one of as many macroblocks (a picture that
// lines up at both, as fades and cards of one scene do, so the vote would
// only guess), or one two or more keyframes gave. A lone keyframe that gave
// a size of other macroblocks is a damaged one.
const SizePair* rivalSize(const SizePair& agreed, const std::vector<SizePair>& sizes) {
  for (const SizePair& size : sizes) {
    if (size == agreed) continue;
    if (macroblocks(size) == macroblocks(agreed) || std::count(sizes.begin(), sizes.end(), size) >= 2) return &size;
  }
  return nullptr;
}

// Says how the vote went when not every keyframe agreed: false, after the
// refusal, when a rival size stands against the agreed one; otherwise the
// vote is reported as split, counting the flat keyframes that gave other
// sizes too.
bool acceptVote(const SizePair& agreed, const std::vector<SizePair>& sizes, const std::vector<SizePair>& alike) {
  if (const SizePair* rival = rivalSize(agreed, sizes)) {
    runReport().tell(kSizesDisagree, {static_cast<int>(agreed.first), static_cast<int>(agreed.second),
                                      static_cast<int>(rival->first), static_cast<int>(rival->second)});
    return false;
  }
  const auto against = static_cast<int>(sizes.size() - std::count(sizes.begin(), sizes.end(), agreed) +
                                        alike.size() - std::count(alike.begin(), alike.end(), agreed));
  if (against > 0) {
    runReport().tell(kVoteSplit, {against, static_cast<int>(sizes.size() + alike.size())});
  }
  return true;
}

}  // namespace

SweptSize runResolutionSweep(fourcc codec, std::int32_t startKeyframe, const ChunkScanner& scanner,
                             ChunkRef startRef, int inputFd) {
  SweptSize swept;
  ResolutionProbe probe(runReport());
  if (!setUpRunProbe(probe, codec, inputFd)) {
    swept.outcome = StageOutcome::Failed;
    return swept;
  }
  setSweepBounds(probe);

  // The first search starts at the start keyframe's own tag.
  std::uint64_t position = startRef - 5;
  std::vector<SizePair> sizes;
  std::vector<SizePair> pictures;  // inside each size's padding
  std::vector<SizePair> alike;     // of keyframes that decode alike at several sizes
  std::vector<EdgeEvidence> edges;  // of each of `sizes`
  std::vector<SizePair> countedSizes;
  std::optional<SizePair> startSize;  // what the start keyframe's own trial found
  for (std::int32_t sweep = 1; sizes.size() < kMaxSizeResults; ++sweep) {
    if (sweep > kMaxSweeps) {
      runReport().tell(kNoAgreement, {kMaxSweeps});
      return swept;
    }
    const ChunkRef keyframe = scanner.findNextKeyframe(position + 1);
    if (keyframe == kNotFound) {
      // Files with sparse keyframes often keep fewer than three: a size that
      // every keyframe giving one agrees on is trusted.
      countedResults(sizes, alike, countedSizes);
      if (const auto* only = soleResult(sizes)) {
        const SizePair picture = agreedPicture(*only, sizes, pictures, edges, codec, scanner, position);
        swept.found = true;
        swept.startDecodes = startSize == *only;
        swept.width = static_cast<std::uint16_t>(picture.first);
        swept.height = static_cast<std::uint16_t>(picture.second);
        runReport().tell(kDetectedAtEnd, {swept.width, swept.height, static_cast<int>(sizes.size()), sweep - 1, "sweep"});
        return swept;
      }
      if (sizes.empty() && !alike.empty()) {
        runReport().tell(kAllFlat);
      }
      // The keyframes before the start one, and those the sweeps took.
      runReport().tell(kTooFewKeyframes, {startKeyframe + sweep - 1, startKeyframe + sweep - 2});
      swept.outcome = StageOutcome::Failed;
      return swept;
    }
    ChunkKind nextKind = ChunkKind::None;
    const ChunkRef next = scanner.findNextBySize(keyframe, ChunkKind::Keyframe, nextKind);
    runReport().tell(kSweep, {sweep});
    // The keyframes that will be probed after this one whatever it gives:
    // their searches begin meanwhile. Read first, since a read may reuse the
    // bytes of the one before.
    const std::size_t fewest = fewestResultsToAgreement(countedSizes);
    const std::size_t surelyAfter = fewest > 0 ? fewest - 1 : 0;
    foreseeNextKeyframes(probe, scanner, keyframe, std::min(surelyAfter, kMaxForeseen));
    ChunkBody body = scanner.readChunk(keyframe, next);
    if (body.sizeFits) {
      SizePair stated;
      if (probe.probeKeyframe(body.data, body.declaredSize)) {
        if (probe.decodesAlikeAtOtherSizes()) {
          runReport().tell(kKeyframeAlike, {probe.foundWidth(), probe.foundHeight()});
          alike.emplace_back(probe.foundWidth(), probe.foundHeight());
        } else {
          sizes.emplace_back(probe.foundWidth(), probe.foundHeight());
          if (keyframe == startRef) startSize = sizes.back();
          pictures.emplace_back(probe.pictureWidth(), probe.pictureHeight());
          edges.push_back(
              {probe.plainRightEdge(), probe.plainBottomEdge(), probe.nearlyRightEdge(), probe.nearlyBottomEdge()});
        }
      } else if (decoderMemoryRanOut()) {
        swept.outcome = StageOutcome::OutOfMemory;
        return swept;
      } else if (probe.codecUnavailable()) {
        swept.outcome = StageOutcome::Failed;
        return swept;
      } else if (confirmStatedSize(probe, codec, body, stated)) {
        sizes.push_back(stated);
        pictures.push_back(stated);
        edges.emplace_back();
      }
    } else {
      runReport().tell(kKeyframeCorrupt);
    }
    body.owned.reset();
    runReport().tell(kBlankLine);
    countedResults(sizes, alike, countedSizes);
    if (const auto* agreed = findAgreement(countedSizes)) {
      if (!acceptVote(*agreed, sizes, alike)) {
        swept.outcome = StageOutcome::Failed;
        return swept;
      }
      const SizePair picture = agreedPicture(*agreed, sizes, pictures, edges, codec, scanner, keyframe);
      swept.found = true;
      swept.startDecodes = startSize == *agreed;
      swept.width = static_cast<std::uint16_t>(picture.first);
      swept.height = static_cast<std::uint16_t>(picture.second);
      runReport().tell(kDetected, {swept.width, swept.height, static_cast<int>(sizes.size()), sweep, "sweep"});
      return swept;
    }
    position = keyframe;
  }
  return swept;
}
