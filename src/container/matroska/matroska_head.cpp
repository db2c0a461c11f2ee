// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_head.h"

#include "container/matroska/matroska_ids.h"

// Turns the bodies of head elements into plain values, walking each body's children and passing
// over IDs it does not want. The readers differ in what a failed walk leaves: the DocType is
// dropped, while Info fields and SeekHead entries already stored stay with the caller.
std::string readDocType(const EbmlBytes& body) {
  std::string docType;
  const bool whole = walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    if (id == kDocTypeId) docType = child.stringAt(0, child.size()).value_or("");
    return true;
  });
  return whole ? docType : std::string();
}

bool isMatroskaDocType(const std::string& docType) {
  return docType == kDocTypeMatroska || docType == kDocTypeWebm;
}

bool readSegmentInfo(const EbmlBytes& body, SegmentInfo& info) {
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    if (id == kTimecodeScaleId) {
      const std::optional<std::uint64_t> scale = child.unsignedAt(0, child.size());
      if (scale) info.timecodeScale = *scale;
      // An unreadable value fails the whole Info body, but `info` keeps what it held for that
      // field.
      return scale.has_value();
    }
    if (id == kDurationId) {
      const std::optional<double> duration = child.floatAt(0, child.size());
      if (duration) info.duration = *duration;
      return duration.has_value();
    }
    return true;
  });
}

bool readSeekHead(const EbmlBytes& body, std::vector<SeekEntry>& entries) {
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& seek) {
    if (id != kSeekId) return true;
    SeekEntry entry;
    bool named = false;
    bool placed = false;
    const bool whole = walkChildren(seek, [&](std::uint32_t inner, const EbmlBytes& child) {
      if (inner == kSeekIdId) {
        // The length is checked first because the value is narrowed to 32 bits. Length markers are
        // kept: bytes 16 54 AE 6B give 0x1654AE6B, which compares equal to kTracksId.
        const std::optional<std::uint64_t> target = child.size() <= kMaxIdLength
                                                        ? child.unsignedAt(0, child.size())
                                                        : std::nullopt;
        if (target) entry.id = static_cast<std::uint32_t>(*target);
        named = target.has_value();
      } else if (inner == kSeekPositionId) {
        const std::optional<std::uint64_t> position = child.unsignedAt(0, child.size());
        if (position) entry.position = *position;
        placed = position.has_value();
      }
      return true;
    });
    // A Seek lacking its ID or position is passed over, so a default 0 is never taken for a stated
    // value; only one that does not walk whole fails the SeekHead.
    if (whole && named && placed) entries.push_back(entry);
    return whole;
  });
}
