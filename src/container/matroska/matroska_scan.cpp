// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_scan.h"

#include <cstring>

#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_ids.h"

namespace {

// Bytes read to judge the first children of a Cluster or BlockGroup, or a
// block header: IDs, sizes, a track number, a timecode and flags.
constexpr std::uint32_t kJudgedBytes = 64;
// A Void before a Cluster's Timecode is taken when no longer than this.
constexpr std::uint64_t kMaxLeadingVoid = 32;

}  // namespace

bool holdsZeroRun(const std::uint8_t* bytes, std::size_t count) {
  // Eight bytes at a time: a run of 15 zeros or more holds one of these
  // words whole, and the run is then measured around it byte by byte.
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::size_t i = 0;
  while (i + kWord <= count) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, kWord);
    if (word != 0) {
      i += kWord;
      continue;
    }
    std::size_t start = i;
    while (start > 0 && bytes[start - 1] == 0) --start;
    std::size_t end = i + kWord;
    while (end < count && bytes[end] == 0) ++end;
    if (end - start >= kHoleZeroRun) return true;
    i = end;
  }
  return false;
}

namespace {

constexpr bool leadByte(std::uint8_t byte) {
  switch (byte) {
    case kSimpleBlockId:
    case kBlockGroupId:
    case kClusterId >> 24:
    case kCuesId >> 24:
    case kTagsId >> 24:
    case kChaptersId >> 24:
    case kAttachmentsId >> 24:
    case kSeekHeadId >> 24:
    case kInfoId >> 24:
    case kTracksId >> 24:
    case kSegmentId >> 24:
    case kEbmlHeaderId >> 24:
      return true;
    default:
      return false;
  }
}

// The scan asks of every byte: one look-up each.
struct LeadBytes {
  bool lead[256] = {};
  constexpr LeadBytes() {
    for (int byte = 0; byte < 256; ++byte) lead[byte] = leadByte(static_cast<std::uint8_t>(byte));
  }
};
constexpr LeadBytes kLeadBytes;

}  // namespace

bool isScanLeadByte(std::uint8_t byte) { return kLeadBytes.lead[byte]; }

bool ElementJudge::trackAccepted(std::uint64_t track) const {
  if (tracks_.empty()) return track >= 1 && track <= kMaxUnnamedTrackNumber;
  return findTrack(tracks_, track) != nullptr;
}

std::optional<EbmlElement> ElementJudge::headerAt(std::uint64_t at) const {
  return readElementHeader(window_.peek(at, kMaxElementHeaderSize), 0, at);
}

std::optional<std::uint64_t> ElementJudge::clusterTimecode(const EbmlElement& cluster) const {
  const EbmlBytes head = window_.peek(cluster.bodyOffset(), kJudgedBytes);
  std::size_t at = 0;
  while (const std::optional<EbmlElement> child = readElementHeader(head, at)) {
    if (child->sizeUnknown || (!cluster.sizeUnknown && child->end() > cluster.size)) return std::nullopt;
    if (child->id == kClusterTimecodeId) return head.unsignedAt(child->bodyOffset(), child->size);
    const bool leading = child->id == kCrc32Id || (child->id == kVoidId && child->size <= kMaxLeadingVoid);
    if (!leading) return std::nullopt;
    at = child->end();
  }
  return std::nullopt;
}

bool ElementJudge::plausibleBlockStart(const EbmlElement& element) const {
  if (element.sizeUnknown || element.size > kMaxBlockSize) return false;
  const EbmlBytes head = window_.peek(element.bodyOffset(), kJudgedBytes);
  if (element.id == kBlockGroupId) {
    const std::optional<EbmlElement> child = readElementHeader(head, 0);
    return child && !child->sizeUnknown && isBlockGroupChildId(child->id) && child->end() <= element.size;
  }
  // A SimpleBlock: a track number of a known track, a timecode, flags with
  // the reserved bits clear, and a frame byte at least.
  const Vint track = head.vintAt(0);
  if (!track.valid() || !trackAccepted(track.value)) return false;
  const std::size_t flagsAt = track.length + kBlockTimecodeSize;
  if (element.size <= flagsAt + kBlockFlagsSize || !head.has(flagsAt, kBlockFlagsSize)) return false;
  return (head.byteAt(flagsAt) & kBlockFlagReserved) == 0;
}

bool ElementJudge::plausibleTopLevel(const EbmlElement& element) const {
  const bool mayBeUnknown = element.id == kClusterId || element.id == kSegmentId;
  if (element.id == kEbmlHeaderId || element.id == kSegmentId || isTopLevelId(element.id)) {
    if (element.sizeUnknown && !mayBeUnknown) return false;
    return element.id != kClusterId || clusterTimecode(element).has_value();
  }
  return false;
}

bool ElementJudge::plausibleFollowerAt(std::uint64_t at) const {
  if (at >= window_.size()) return at == window_.size();
  // An element the end of the data cuts before it can be judged.
  if (window_.size() - at < kJudgedBytes) {
    const std::uint8_t first = window_.peek(at, 1).byteAt(0);
    return first == kVoidId || isScanLeadByte(first);
  }
  const std::optional<EbmlElement> next = headerAt(at);
  if (!next) return false;
  if (next->id == kSimpleBlockId || next->id == kBlockGroupId) return plausibleBlockStart(*next);
  if (next->id == kVoidId || next->id == kCrc32Id) return !next->sizeUnknown;
  return plausibleTopLevel(*next);
}

bool ElementJudge::zeroRunAt(std::uint64_t at) const {
  const EbmlBytes run = window_.peek(at, kHoleZeroRun);
  if (run.empty()) return false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (run.byteAt(i) != 0) return false;
  }
  return run.size() == kHoleZeroRun || at + run.size() == window_.size();
}
