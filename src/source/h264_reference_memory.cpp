// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_reference_memory.h"

#include <algorithm>

#include "source/h264_length_prefix.h"
#include "source/h264_nal_units.h"
#include "source/h264_reference_marking.h"

bool H264ReferenceMemory::holds(std::uint32_t frameNum) const {
  return std::find(shortTerm_.begin(), shortTerm_.end(), frameNum) != shortTerm_.end();
}

void H264ReferenceMemory::slide(std::uint32_t frameNum) {
  const std::size_t most = sps_.maxNumRefFrames > 0 ? sps_.maxNumRefFrames : 1;
  while (shortTerm_.size() >= most) shortTerm_.pop_front();
  shortTerm_.push_back(frameNum);
}

bool H264ReferenceMemory::mend(const std::uint8_t* given, std::size_t givenLength, std::vector<std::uint8_t>& mended) {
  if (finished_) return false;
  // Read, and mended, in Annex B form, as the other readers read it.
  const AnnexBPayload units(given, givenLength);
  const std::uint8_t* const payload = units.data();
  const std::size_t length = units.size();
  // The first slice's marking stands for the picture's: every slice repeats it.
  H264SliceMarking marking;
  bool found = false;
  NalWalker walker(payload, length);
  NalUnit unit;
  while (!found && walker.next(unit)) {
    if (unit.length == 0) continue;
    const std::uint8_t type = unit.type();
    // Partitions and refreshes are not followed, nor are fields.
    const bool followed = type == kNalSlice && readH264SliceMarking(sps_, pps_, unit, marking) && !marking.field;
    if (!followed && type >= kNalSlice && type <= kNalSliceIdr) {
      finished_ = true;
      return false;
    }
    found = followed;
  }
  if (!found) return false;

  const std::uint32_t maxFrameNum = std::uint32_t{1} << sps_.log2MaxFrameNum;
  // A gap in frame_num stands for reference frames that are not there.
  if (marking.frameNum != previousRef_ && marking.frameNum != (previousRef_ + 1) % maxFrameNum) {
    for (std::uint32_t gap = (previousRef_ + 1) % maxFrameNum; gap != marking.frameNum; gap = (gap + 1) % maxFrameNum) {
      slide(gap);
    }
  }
  if (!marking.reference) return false;
  previousRef_ = marking.frameNum;

  std::vector<bool> keep;
  bool forgotten = false;
  if (marking.adaptive) {
    for (const H264MarkingOperation& op : marking.operations) {
      // Operations 2 to 6 concern long-term references.
      if (op.type != kH264UnrefShortTerm) {
        finished_ = true;
        return false;
      }
      const std::uint32_t target = (marking.frameNum + maxFrameNum - op.distance % maxFrameNum) % maxFrameNum;
      const bool there = op.distance < maxFrameNum && holds(target);
      keep.push_back(there);
      forgotten = forgotten || !there;
      if (there) shortTerm_.erase(std::find(shortTerm_.begin(), shortTerm_.end(), target));
    }
    shortTerm_.push_back(marking.frameNum);
  } else {
    slide(marking.frameNum);
  }
  if (!forgotten) return false;

  // Every slice of the picture without the operations that name no frame.
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> rewritten;
  const std::uint8_t* copied = payload;
  NalWalker slices(payload, length);
  while (slices.next(unit)) {
    if (unit.length == 0 || unit.type() != kNalSlice) continue;
    if (!rewriteH264SliceMarking(sps_, pps_, unit, keep, rewritten)) {
      finished_ = true;
      return false;
    }
    out.insert(out.end(), copied, unit.bytes);
    out.insert(out.end(), rewritten.begin(), rewritten.end());
    copied = unit.bytes + unit.length;
  }
  out.insert(out.end(), copied, payload + length);
  mended = std::move(out);
  return true;
}
