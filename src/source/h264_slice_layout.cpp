// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_slice_layout.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "source/exp_golomb_reader.h"
#include "source/h264_nal_units.h"

namespace {

constexpr std::uint8_t kRefIdcMask = 0x60;
constexpr std::size_t kHeaderBytes = 64;  // a slice header is far shorter
constexpr std::uint32_t kMinLog2 = 4;
constexpr std::uint32_t kMaxLog2 = 16;
constexpr std::uint32_t kMaxFirstMb = 139264;
constexpr std::uint32_t kMaxSliceType = 9;
constexpr std::uint32_t kSliceTypeKinds = 5;
constexpr std::uint32_t kSliceB = 1;
constexpr std::uint32_t kMaxPpsId = 255;
constexpr std::uint32_t kMaxIdrPicId = 65535;
constexpr std::int32_t kMaxQpDelta = 51;
constexpr std::int32_t kMaxQp = 51;
constexpr std::int32_t kMaxDeblockOffset = 6;
constexpr std::uint32_t kMaxDeblockIdc = 2;
// How far a picture's order count may stand from twice its decode order:
// B-frame reordering of common encoders stays far inside it.
constexpr std::int64_t kOrderWindow = 34;

// A slice header up to the field after pic_parameter_set_id.
struct SliceStart {
  bool idr = false;
  bool reference = false;
  std::uint32_t sliceType = 0;
  std::vector<std::uint8_t> rbsp;
  std::uint64_t afterPpsId = 0;
};

bool readStart(const NalUnit& unit, SliceStart& slice) {
  slice.idr = unit.type() == kNalSliceIdr;
  slice.reference = (unit.bytes[0] & kRefIdcMask) != 0;
  slice.rbsp = nalPayloadRbsp(unit, kHeaderBytes);
  ExpGolombReader fields(slice.rbsp.data(), slice.rbsp.size());
  fields.ue(kMaxFirstMb);
  slice.sliceType = fields.ue(kMaxSliceType);
  fields.ue(kMaxPpsId);
  slice.afterPpsId = fields.bitPosition();
  return fields.ok();
}

bool isSlice(const NalUnit& unit) { return unit.type() == kNalSlice || unit.type() == kNalSliceIdr; }

// Reads the bits of a header from `position` on.
ExpGolombReader readerAt(const SliceStart& slice, std::uint64_t position) {
  ExpGolombReader fields(slice.rbsp.data(), slice.rbsp.size());
  for (std::uint64_t i = 0; i < position; ++i) fields.bits(1);
  return fields;
}

// The pictures whose frame_num read with length `log2` follows on (H.264
// 7.4.3: a reference picture counts it up by one); the others are units
// the scan took for slices wrongly (audio bytes), or pictures that read
// wrongly at this length.
std::vector<const SliceStart*> followingFrameNums(const std::vector<SliceStart>& firsts, std::uint32_t log2) {
  const std::uint32_t mask = (1u << log2) - 1;
  std::uint32_t expected = 0;
  std::vector<const SliceStart*> following;
  for (const SliceStart& slice : firsts) {
    if (slice.idr) {
      expected = 1;
      following.push_back(&slice);
      continue;
    }
    ExpGolombReader fields = readerAt(slice, slice.afterPpsId);
    const std::uint32_t frameNum = fields.bits(log2);
    if (!fields.ok() || frameNum != (expected & mask)) continue;
    if (slice.reference) ++expected;
    following.push_back(&slice);
  }
  return following;
}

// How many of `pictures` read order counts with lsb length `log2` (H.264
// 8.2.1.1) that are distinct and near twice their decode order; `deviation`
// sums how far they stand from it (a length one short reads about half the
// counts, which passes on its own).
std::size_t plausibleOrderCounts(const std::vector<const SliceStart*>& pictures, std::uint32_t log2Frame,
                                 std::uint32_t log2, std::int64_t& deviation) {
  deviation = 0;
  const std::int64_t range = std::int64_t{1} << log2;
  std::int64_t prevMsb = 0, prevLsb = 0;
  std::set<std::int64_t> seen;
  std::int64_t index = 0, base = 0;
  std::size_t plausible = 0;
  for (const SliceStart* slice : pictures) {
    ExpGolombReader fields = readerAt(*slice, slice->afterPpsId);
    fields.bits(log2Frame);
    if (slice->idr) fields.ue(kMaxIdrPicId);
    const std::int64_t lsb = fields.bits(log2);
    if (!fields.ok()) continue;
    if (slice->idr) {
      prevMsb = prevLsb = 0;
      seen.clear();
      base = index;
    }
    std::int64_t msb = prevMsb;
    if (lsb < prevLsb && prevLsb - lsb >= range / 2) msb = prevMsb + range;
    if (lsb > prevLsb && lsb - prevLsb > range / 2) msb = prevMsb - range;
    const std::int64_t count = msb + lsb;
    const std::int64_t off = std::llabs(count - 2 * (index - base));
    ++index;
    if (off > kOrderWindow || !seen.insert(count).second) continue;
    ++plausible;
    deviation += off;
    if (slice->reference) {
      prevMsb = msb;
      prevLsb = lsb;
    }
  }
  return plausible;
}

// Reads an IDR slice's header past the picture order count to its QP and
// deblocking fields; `position` is left where the slice data would begin.
bool readIdrTail(const SliceStart& slice, const H264SliceLayout& layout, std::int32_t& qpDelta,
                 std::uint64_t& position) {
  ExpGolombReader fields = readerAt(slice, slice.afterPpsId);
  fields.bits(layout.log2MaxFrameNum);
  fields.ue(kMaxIdrPicId);
  if (layout.picOrderCntType == 0) fields.bits(layout.log2MaxPicOrderCntLsb);
  fields.bits(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
  qpDelta = fields.se(kMaxQpDelta);
  if (fields.ue(kMaxDeblockIdc) != 1) {
    fields.se(kMaxDeblockOffset);
    fields.se(kMaxDeblockOffset);
  }
  position = fields.bitPosition();
  return fields.ok();
}

}  // namespace

H264SliceLayout readH264SliceLayout(const std::vector<std::vector<std::uint8_t>>& pictures) {
  H264SliceLayout layout;
  std::vector<SliceStart> firsts;
  std::vector<SliceStart> idrSlices;
  for (const std::vector<std::uint8_t>& picture : pictures) {
    NalWalker walker(picture.data(), picture.size());
    NalUnit unit;
    bool first = true;
    while (walker.next(unit)) {
      if (!isSlice(unit) || unit.length < 2) continue;
      SliceStart slice;
      if (!readStart(unit, slice)) break;
      if (firsts.empty() && !slice.idr) return layout;
      // The first picture's slices tell the entropy coder and the QP range.
      if (firsts.size() + (first ? 0 : 1) == 1) idrSlices.push_back(slice);
      if (first) firsts.push_back(std::move(slice));
      first = false;
    }
  }
  if (firsts.empty()) return layout;
  layout.found = true;

  // The frame_num length that the most pictures follow.
  std::vector<const SliceStart*> following;
  for (std::uint32_t log2 = kMinLog2; log2 <= kMaxLog2; ++log2) {
    std::vector<const SliceStart*> atLength = followingFrameNums(firsts, log2);
    if (atLength.size() <= following.size()) continue;
    following = std::move(atLength);
    layout.log2MaxFrameNum = log2;
  }
  layout.frameNumShown = following.size() > 1;
  layout.picturesFollowing = following.size();
  layout.picturesRead = firsts.size();
  layout.bFrames = std::any_of(following.begin(), following.end(),
                               [](const SliceStart* s) { return s->sliceType % kSliceTypeKinds == kSliceB; });

  // The order count length under which the most of those pictures read
  // plausible counts, the nearest to twice their order among equals;
  // type 2 (no count in the slices) when under none do most.
  layout.picOrderCntType = 2;
  std::size_t mostPlausible = following.size() / 2 + 1;
  std::int64_t leastDeviation = 0;
  for (std::uint32_t log2 = kMinLog2; log2 <= kMaxLog2; ++log2) {
    std::int64_t deviation = 0;
    const std::size_t plausible = plausibleOrderCounts(following, layout.log2MaxFrameNum, log2, deviation);
    const bool better = plausible > mostPlausible ||
                        (plausible == mostPlausible && (layout.picOrderCntType == 2 || deviation < leastDeviation));
    if (!better) continue;
    layout.picOrderCntType = 0;
    layout.log2MaxPicOrderCntLsb = log2;
    mostPlausible = plausible;
    leastDeviation = deviation;
  }
  if (layout.picOrderCntType == 2 && layout.bFrames) {
    // B-frames need an order count of their own; the usual length then.
    layout.picOrderCntType = 0;
    layout.log2MaxPicOrderCntLsb = layout.log2MaxFrameNum + 1;
  }

  for (const SliceStart& slice : idrSlices) {
    std::int32_t qpDelta = 0;
    std::uint64_t position = 0;
    if (!readIdrTail(slice, layout, qpDelta, position)) continue;
    layout.picInitQpLow = std::max(layout.picInitQpLow, -qpDelta);
    layout.picInitQpHigh = std::min(layout.picInitQpHigh, kMaxQp - qpDelta);
    // CABAC slice data begins at a byte after cabac_alignment_one_bits.
    ExpGolombReader align = readerAt(slice, position);
    for (std::uint64_t at = position; at % 8 != 0; ++at) {
      if (align.bits(1) != 1) layout.cabacPossible = false;
    }
  }
  return layout;
}
