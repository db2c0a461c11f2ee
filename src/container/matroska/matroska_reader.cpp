// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_reader.h"

#include <algorithm>
#include <cstdint>

#include "container/matroska/ebml_bytes.h"
#include "container/matroska/file_window.h"
#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_ids.h"
#include "container/matroska/matroska_scan.h"

namespace {

// The EBML header, Info, Tracks and SeekHead are read whole, when no
// larger than this.
constexpr std::uint64_t kMaxHeadElementSize = 16u << 20;
// Bytes the scan looks through at a time for the first byte of an element.
constexpr std::uint32_t kScanStep = 1u << 20;

// The Cluster Timecode blocks take their time from, and up to where it
// holds: a Cluster's end, or for one of unknown size, the first hole in it.
struct TimeBase {
  bool known = false;
  std::uint64_t timecode = 0;
  std::uint64_t validUntil = 0;
  bool covers(std::uint64_t at) const { return known && at < validUntil; }
};

enum class BlockOutcome { Kept, LeftOut, Cut };

// A time in nanoseconds from its ticks, the scale, what a lace adds and a
// codec delay; false when it does not fit (hostile Timecodes reach 2^64).
bool scaledTime(std::int64_t ticks, std::uint64_t scale, std::uint64_t laceNs, std::uint64_t delayNs,
                std::int64_t& timeNs) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (scale > kMax || laceNs > kMax || delayNs > kMax) return false;
  std::int64_t scaled = 0;
  return !__builtin_mul_overflow(ticks, static_cast<std::int64_t>(scale), &scaled) &&
         !__builtin_add_overflow(scaled, static_cast<std::int64_t>(laceNs), &scaled) &&
         !__builtin_sub_overflow(scaled, static_cast<std::int64_t>(delayNs), &timeNs);
}

class MatroskaReading {
 public:
  explicit MatroskaReading(const InputFile& input)
      : window_(input), judge_(window_, contents_.tracks), segmentEnd_(input.size()) {}

  MatroskaContents run();

 private:
  std::uint64_t walk(std::uint64_t at);
  std::uint64_t walkCluster(const EbmlElement& cluster, bool& broke);
  std::uint64_t scan(std::uint64_t from);
  bool readHeadElement(const EbmlElement& element);
  void readSeekTargets();
  BlockOutcome takeBlock(const EbmlElement& element, bool scanned);
  void account(std::uint64_t at, std::uint64_t end);

  FileWindow window_;
  MatroskaContents contents_;
  ElementJudge judge_;
  SegmentInfo info_;
  TimeBase time_;
  std::uint64_t segmentEnd_;
  std::uint64_t segmentBody_ = kNotFound;
  bool ebmlHeadAtStart_ = false;
  // Bytes up to here were walked or taken; a later element found past it
  // stepped over a hole.
  std::uint64_t accountedEnd_ = 0;
  bool found_ = false;
  // A hole was stepped over and no frame has been taken since.
  bool holeBefore_ = false;
  // Per frame: nanoseconds past its block's time (laced frames after the
  // first), the ticks scaled once Info is known.
  std::vector<std::uint64_t> laceOffsetsNs_;
};

void MatroskaReading::account(std::uint64_t at, std::uint64_t end) {
  if (found_ && at > accountedEnd_) {
    ++contents_.facts.holesSteppedOver;
    holeBefore_ = true;
  }
  found_ = true;
  accountedEnd_ = std::max(accountedEnd_, end);
}

bool MatroskaReading::readHeadElement(const EbmlElement& element) {
  if (element.sizeUnknown || element.size > kMaxHeadElementSize) return false;
  const EbmlBytes body = window_.at(element.bodyOffset(), static_cast<std::uint32_t>(element.size));
  if (body.size() != element.size) return false;
  MatroskaFacts& facts = contents_.facts;
  switch (element.id) {
    case kEbmlHeaderId:
      facts.docType = readDocType(body);
      return isMatroskaDocType(facts.docType);
    case kInfoId:
      if (facts.infoRead) return true;
      facts.infoRead = readSegmentInfo(body, info_);
      return facts.infoRead;
    case kTracksId: {
      if (facts.tracksRead) return true;
      std::vector<MatroskaTrack> tracks;
      if (!readTracks(body, tracks)) return false;
      contents_.tracks = std::move(tracks);
      facts.tracksRead = true;
      return true;
    }
    case kSeekHeadId:
      return readSeekHead(body, facts.seeks);
    default:
      return false;
  }
}

// Info and Tracks where the SeekHead places them, when the walk reached the
// clusters without meeting them.
void MatroskaReading::readSeekTargets() {
  if (segmentBody_ == kNotFound) return;
  for (const SeekEntry& seek : contents_.facts.seeks) {
    const bool wanted = (seek.id == kTracksId && !contents_.facts.tracksRead) ||
                        (seek.id == kInfoId && !contents_.facts.infoRead);
    if (!wanted) continue;
    const std::optional<EbmlElement> element = judge_.headerAt(segmentBody_ + seek.position);
    if (element && element->id == seek.id) readHeadElement(*element);
  }
}

BlockOutcome MatroskaReading::takeBlock(const EbmlElement& element, bool scanned) {
  MatroskaFacts& facts = contents_.facts;
  const auto leftOut = [&](BlockOutcome outcome) {
    if (!scanned) ++facts.blocksLeftOut;
    return outcome;
  };
  if (element.sizeUnknown || element.end() > window_.size()) return leftOut(BlockOutcome::Cut);
  if (element.size > kMaxBlockSize) return leftOut(BlockOutcome::LeftOut);
  // What follows first: it is judged from a few bytes, the body may be
  // megabytes away. A block whose last byte is not zero ends before a hole
  // that starts right after it, or right after the next element's header
  // (the hole took that element's body): whole, though nothing plausible
  // follows.
  const auto holeAfter = [&]() {
    if (window_.peek(element.end() - 1, 1).byteAt(0) == 0) return false;
    if (judge_.zeroRunAt(element.end())) return true;
    const std::optional<EbmlElement> next = judge_.headerAt(element.end());
    return next && !next->sizeUnknown && judge_.zeroRunAt(next->bodyOffset());
  };
  const bool followed = judge_.plausibleFollowerAt(element.end()) || holeAfter();
  if (!followed) return leftOut(BlockOutcome::LeftOut);
  const EbmlBytes body = window_.at(element.bodyOffset(), static_cast<std::uint32_t>(element.size));
  if (body.size() != element.size) return leftOut(BlockOutcome::LeftOut);

  EbmlBytes blockBody = body;
  std::uint64_t blockOffset = element.bodyOffset();
  BlockKind kind = BlockKind::Simple;
  bool referenced = false;
  if (element.id == kBlockGroupId) {
    kind = BlockKind::Grouped;
    bool haveBlock = false;
    EbmlChildren children(body);
    while (const std::optional<EbmlElement> child = children.next()) {
      if (!isBlockGroupChildId(child->id)) return leftOut(BlockOutcome::LeftOut);
      if (child->id == kReferenceBlockId) referenced = true;
      if (child->id == kBlockId && !haveBlock) {
        haveBlock = true;
        blockBody = children.bodyOf(*child);
        blockOffset = element.bodyOffset() + child->bodyOffset();
      }
    }
    if (children.broken() || !haveBlock) return leftOut(BlockOutcome::LeftOut);
  }
  BlockContents block;
  if (!readBlock(blockBody, kind, block) || !judge_.trackAccepted(block.track)) {
    return leftOut(BlockOutcome::LeftOut);
  }
  // A hole inside the block: the block is lost, the walk goes on past it
  // (and the next element taken counts the hole).
  if (holdsZeroRun(body.data(), body.size())) return leftOut(BlockOutcome::LeftOut);
  account(element.offset, element.end());

  const MatroskaTrack* track = findTrack(contents_.tracks, block.track);
  const std::uint64_t laceStep = track != nullptr ? track->defaultDurationNs : 0;
  // Ticks until scaled; a Timecode past what the ticks can hold has no time.
  const bool timed = time_.covers(element.offset) && time_.timecode <= static_cast<std::uint64_t>(INT64_MAX) / 2;
  for (std::size_t i = 0; i < block.frames.size(); ++i) {
    MatroskaFrame frame;
    frame.track = block.track;
    frame.timeKnown = timed && (i == 0 || laceStep != 0) && laceStep <= UINT64_MAX / block.frames.size();
    frame.timeNs = timed ? static_cast<std::int64_t>(time_.timecode) + block.relativeTimecode : 0;
    frame.keyframe = kind == BlockKind::Simple ? block.keyframeFlag() : !referenced;
    frame.invisible = block.invisible();
    frame.discardable = block.discardable();
    frame.offset = blockOffset + block.frames[i].offset;
    frame.size = static_cast<std::uint32_t>(block.frames[i].size);
    frame.blockOffset = blockOffset;
    frame.scanned = scanned;
    frame.afterHole = holeBefore_;
    holeBefore_ = false;
    contents_.frames.push_back(frame);
    laceOffsetsNs_.push_back(frame.timeKnown ? i * laceStep : 0);
  }
  ++(scanned ? facts.blocksScanned : facts.blocksWalked);
  return BlockOutcome::Kept;
}

std::uint64_t MatroskaReading::walkCluster(const EbmlElement& cluster, bool& broke) {
  broke = false;
  ++contents_.facts.clustersFound;
  if (!contents_.facts.tracksRead) readSeekTargets();
  account(cluster.offset, cluster.bodyOffset());
  const bool bounded = !cluster.sizeUnknown;
  const std::uint64_t end = bounded ? cluster.end() : kNotFound;
  time_ = TimeBase{false, 0, end};
  std::uint64_t at = cluster.bodyOffset();
  while (!(bounded && at == end) && at < window_.size()) {
    const std::optional<EbmlElement> child = judge_.headerAt(at);
    const bool ends = child && !bounded &&
                      (isTopLevelId(child->id) || child->id == kEbmlHeaderId || child->id == kSegmentId);
    if (ends) break;
    if (!child || !isClusterChildId(child->id) || child->sizeUnknown || (bounded && child->end() > end)) {
      broke = true;
      break;
    }
    if (child->id == kSimpleBlockId || child->id == kBlockGroupId) {
      // A block cut by the end of the data: what is left is scanned, in
      // case its size was wrong.
      if (takeBlock(*child, false) == BlockOutcome::Cut) {
        broke = true;
        break;
      }
    } else {
      if (child->id == kClusterTimecodeId) {
        const std::optional<std::uint64_t> timecode =
            window_.peek(child->bodyOffset(), kMaxVintLength).unsignedAt(0, static_cast<std::size_t>(child->size));
        if (!timecode) {
          broke = true;
          break;
        }
        time_.known = true;
        time_.timecode = *timecode;
      }
      account(child->offset, child->end());
    }
    at = child->end();
  }
  // An unknown-size Cluster's time holds to where it ended or broke.
  if (!bounded) time_.validUntil = at;
  return at;
}

std::uint64_t MatroskaReading::walk(std::uint64_t at) {
  while (at < window_.size()) {
    const std::optional<EbmlElement> element = judge_.headerAt(at);
    if (!element) return at;
    const bool bounded = !element->sizeUnknown;
    if (bounded && element->end() > segmentEnd_ && element->id != kSegmentId && element->id != kEbmlHeaderId) {
      return at;
    }
    if (element->id == kClusterId) {
      bool broke = false;
      at = walkCluster(*element, broke);
      if (broke) return at;
      continue;
    }
    if (element->id == kSegmentId) {
      // The head is sound when the first Segment follows the file's own
      // EBML header with nothing lost between them.
      if (ebmlHeadAtStart_ && segmentBody_ == kNotFound && accountedEnd_ == element->offset) {
        contents_.facts.headSound = true;
      }
      account(element->offset, element->bodyOffset());
      segmentBody_ = element->bodyOffset();
      segmentEnd_ = bounded ? element->end() : kNotFound;
      at = element->bodyOffset();
      continue;
    }
    const bool headElement = element->id == kEbmlHeaderId || element->id == kInfoId ||
                             element->id == kTracksId || element->id == kSeekHeadId;
    const bool skipped = isTopLevelId(element->id) || element->id == kVoidId || element->id == kCrc32Id;
    if (!bounded || !(headElement || skipped)) return at;
    // Cut by the end of the data (or its size is wrong): scan what is left.
    if (element->end() > window_.size()) return at;
    if (headElement) {
      if (!readHeadElement(*element)) return at;
      if (element->id == kEbmlHeaderId && element->offset == 0) ebmlHeadAtStart_ = true;
    }
    account(element->offset, element->end());
    at = element->end();
  }
  return window_.size();
}

std::uint64_t MatroskaReading::scan(std::uint64_t from) {
  std::uint64_t at = from;
  while (at < window_.size()) {
    const EbmlBytes view = window_.at(at, kScanStep);
    if (view.empty()) break;
    const std::uint8_t* lead = std::find_if(view.data(), view.data() + view.size(), isScanLeadByte);
    if (lead == view.data() + view.size()) {
      at += view.size();
      continue;
    }
    at += static_cast<std::uint64_t>(lead - view.data());
    const std::optional<EbmlElement> element = judge_.headerAt(at);
    if (element) {
      if (element->id == kSimpleBlockId || element->id == kBlockGroupId) {
        if (judge_.plausibleBlockStart(*element) && takeBlock(*element, true) == BlockOutcome::Kept) {
          at = element->end();
          continue;
        }
      } else if (judge_.plausibleTopLevel(*element)) {
        return at;
      }
    }
    ++at;
  }
  return window_.size();
}

MatroskaContents MatroskaReading::run() {
  std::uint64_t at = 0;
  std::uint64_t resumed = kNotFound;
  while (at < window_.size()) {
    const std::uint64_t broke = walk(at);
    if (broke >= window_.size()) break;
    // The element the scan found would not walk: scan on past it.
    at = scan(broke == resumed ? broke + 1 : broke);
    contents_.facts.bytesScanned += at - broke;
    resumed = at;
  }
  MatroskaFacts& facts = contents_.facts;
  facts.timecodeScale = info_.timecodeScale != 0 ? info_.timecodeScale : kDefaultTimecodeScale;
  facts.durationNs = info_.duration * static_cast<double>(facts.timecodeScale);
  for (std::size_t i = 0; i < contents_.frames.size(); ++i) {
    MatroskaFrame& frame = contents_.frames[i];
    const MatroskaTrack* track = findTrack(contents_.tracks, frame.track);
    const std::uint64_t delay = track != nullptr ? track->codecDelayNs : 0;
    frame.timeKnown = frame.timeKnown && scaledTime(frame.timeNs, facts.timecodeScale, laceOffsetsNs_[i], delay, frame.timeNs);
    if (!frame.timeKnown) frame.timeNs = 0;
  }
  return std::move(contents_);
}

}  // namespace

MatroskaContents readMatroska(const InputFile& input) { return MatroskaReading(input).run(); }
