// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_syntax.h"

#include <algorithm>
#include <vector>

#include "common/stream_syntax.h"
#include "source/exp_golomb_reader.h"
#include "source/h264_avc_config.h"
#include "source/h264_length_prefix.h"
#include "source/h264_nal_units.h"
#include "source/h264_pps.h"
#include "source/h264_reference_memory.h"
#include "source/h264_sps.h"

namespace {

// SEI payloadType of a recovery point (D.1.8).
constexpr std::uint32_t kSeiRecoveryPoint = 6;
constexpr std::uint8_t kSeiExtensionByte = 0xFF;
constexpr std::uint8_t kRbspStopByte = 0x80;
// slice_type 2 and 7 are I-slices (table 7-6); 0..9 are all there are.
constexpr std::uint32_t kSliceTypes = 5;
constexpr std::uint32_t kSliceTypeP = 0;
constexpr std::uint32_t kSliceTypeB = 1;
constexpr std::uint32_t kSliceTypeI = 2;
constexpr std::uint32_t kSliceTypeSp = 3;  // predicted, as P
constexpr std::uint32_t kSliceTypeSi = 4;  // intra, as I
constexpr std::uint32_t kMaxSliceType = 9;
constexpr std::uint32_t kMaxFirstMb = 0xFFFFFFFEu;
constexpr std::uint32_t kMaxPpsId = 255;
constexpr unsigned kColourPlaneIdBits = 2;
// Bytes of a slice enough for first_mb_in_slice and slice_type.
constexpr std::size_t kSliceHeaderBytes = 16;
constexpr std::uint32_t kMaxIdrPicId = 65535;
constexpr std::size_t kMaxSeiBytes = kH264KeyframeDepth;

// A start code of three or four bytes at byte 0, and the NAL header after it.
bool startsWithStartCode(const std::uint8_t* payload, std::size_t length) {
  const std::uint8_t* shortCode = kAnnexBStartCode + 1;
  const bool shortFound = length > kShortStartCodeSize && std::equal(shortCode, shortCode + kShortStartCodeSize, payload);
  const bool longFound = length > sizeof kAnnexBStartCode &&
                         std::equal(kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode, payload);
  return shortFound || longFound;
}

// Whether one of the SEI messages of `unit` is a recovery point.
bool holdsRecoveryPoint(const NalUnit& unit) {
  const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(unit, kMaxSeiBytes);
  std::size_t at = 0;
  while (at < rbsp.size() && rbsp[at] != kRbspStopByte) {
    std::uint32_t type = 0;
    while (at < rbsp.size() && rbsp[at] == kSeiExtensionByte) type += rbsp[at++];
    if (at >= rbsp.size()) return false;
    type += rbsp[at++];
    std::size_t size = 0;
    while (at < rbsp.size() && rbsp[at] == kSeiExtensionByte) size += rbsp[at++];
    if (at >= rbsp.size()) return false;
    size += rbsp[at++];
    if (type == kSeiRecoveryPoint) return true;
    at += size;
  }
  return false;
}

// The start of a slice's header as its bits read (emulation prevention
// taken out).
std::vector<std::uint8_t> sliceHeaderRbsp(const NalUnit& unit) {
  NalUnit head = unit;
  if (head.length > kSliceHeaderBytes) head.length = kSliceHeaderBytes;
  return nalPayloadRbsp(head, kSliceHeaderBytes);
}

// The slice_type of a slice unit (its header byte first); false when its
// header does not read.
bool readSliceType(const NalUnit& unit, std::uint32_t& sliceType) {
  const std::vector<std::uint8_t> rbsp = sliceHeaderRbsp(unit);
  ExpGolombReader bits(rbsp.data(), rbsp.size());
  bits.ue(kMaxFirstMb);  // first_mb_in_slice
  sliceType = bits.ue(kMaxSliceType);
  return bits.ok();
}

// Whether a slice unit is an I-slice; false also when its header does not
// read.
bool isIntraSlice(const NalUnit& unit) {
  std::uint32_t sliceType = 0;
  return readSliceType(unit, sliceType) && sliceType % kSliceTypes == kSliceTypeI;
}

bool isSliceType(std::uint8_t type) { return type >= kNalSlice && type <= kNalSliceIdr; }

// The first SPS before the first slice, parsed.
bool firstSps(const std::uint8_t* payload, std::size_t length, H264Sps& sps) {
  NalWalker walker(payload, length);
  NalUnit unit;
  while (walker.next(unit)) {
    if (unit.length == 0) continue;
    if (isSliceType(unit.type())) return false;
    if (unit.type() == kNalSps) return parseH264Sps(unit, sps);
  }
  return false;
}

bool h264StatedSize(const std::uint8_t* payload, std::size_t length, PictureSize& picture) {
  const AnnexBPayload units(payload, length);
  H264Sps sps;
  if (!firstSps(units.data(), units.size(), sps)) return false;
  picture.width = sps.width;
  picture.height = sps.height;
  return true;
}

double h264StatedFrameRate(const std::uint8_t* payload, std::size_t length) {
  const AnnexBPayload units(payload, length);
  H264Sps sps;
  return firstSps(units.data(), units.size(), sps) ? h264FixedFrameRate(sps) : 0.0;
}

// The units kept: the last SPS and the last PPS, each behind a four-byte
// start code.
struct ParameterSets {
  std::vector<std::uint8_t> sps;
  std::vector<std::uint8_t> pps;
};

void takeParameterSets(const std::uint8_t* payload, std::size_t length, ParameterSets& sets) {
  const AnnexBPayload units(payload, length);
  NalWalker walker(units.data(), units.size());
  NalUnit unit;
  while (walker.next(unit)) {
    if (unit.length == 0) continue;
    if (isSliceType(unit.type())) return;
    std::vector<std::uint8_t>* place =
        unit.type() == kNalSps ? &sets.sps : unit.type() == kNalPps ? &sets.pps : nullptr;
    if (place == nullptr) continue;
    place->assign(kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    place->insert(place->end(), unit.bytes, unit.bytes + unit.length);
  }
}

void h264KeepParameterSets(const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& kept) {
  ParameterSets sets;
  takeParameterSets(kept.data(), kept.size(), sets);
  takeParameterSets(payload, length, sets);
  kept = sets.sps;
  kept.insert(kept.end(), sets.pps.begin(), sets.pps.end());
}

bool h264LacksParameterSets(const std::uint8_t* payload, std::size_t length) {
  ParameterSets sets;
  takeParameterSets(payload, length, sets);
  return sets.sps.empty() || sets.pps.empty();
}

// Hands the first slice of a chunk's picture to `judge` (with whether it is
// an IDR slice) and gives its answer; `none` when the chunk holds no slice.
// Partition A carries the slice header too.
template <typename Result, typename Judge>
Result judgeFirstSlice(const std::uint8_t* payload, std::size_t length, Result none, Judge judge) {
  const AnnexBPayload units(payload, length);
  NalWalker walker(units.data(), units.size());
  NalUnit unit;
  while (walker.next(unit)) {
    if (unit.length == 0) continue;
    const std::uint8_t type = unit.type();
    if (type == kNalSliceIdr || type == kNalSlice || type == kNalSlicePartitionA) {
      return judge(unit, type == kNalSliceIdr);
    }
  }
  return none;
}

PictureCoding h264PictureCoding(const std::uint8_t* payload, std::size_t length) {
  return judgeFirstSlice(payload, length, PictureCoding::Unknown, [](const NalUnit& unit, bool idr) {
    if (idr) return PictureCoding::Refresh;
    std::uint32_t sliceType = 0;
    if (!readSliceType(unit, sliceType)) return PictureCoding::Unknown;
    switch (sliceType % kSliceTypes) {
      case kSliceTypeP:
      case kSliceTypeSp: return PictureCoding::Predicted;
      case kSliceTypeB: return PictureCoding::Bipredicted;
      case kSliceTypeI:
      case kSliceTypeSi: return PictureCoding::Intra;
      default: return PictureCoding::Unknown;
    }
  });
}

// The memory starts from the last parameter sets before the start's first
// slice.
std::unique_ptr<PictureMemory> h264RememberFromStart(const std::uint8_t* start, std::size_t length) {
  ParameterSets sets;
  takeParameterSets(start, length, sets);
  if (sets.sps.empty() || sets.pps.empty()) return nullptr;
  const NalUnit spsUnit{sets.sps.data() + sizeof kAnnexBStartCode, sets.sps.size() - sizeof kAnnexBStartCode};
  const NalUnit ppsUnit{sets.pps.data() + sizeof kAnnexBStartCode, sets.pps.size() - sizeof kAnnexBStartCode};
  H264Sps sps;
  H264Pps pps;
  if (!parseH264Sps(spsUnit, sps) || !parseH264Pps(ppsUnit, pps)) return nullptr;
  return std::make_unique<H264ReferenceMemory>(sps, pps);
}

bool h264ReadFormatRecord(const std::uint8_t* record, std::size_t length, PayloadForm& form) {
  AvcConfig config;
  if (!readAvcConfig(record, length, config)) return false;
  form.lengthSize = config.lengthSize;
  form.parameterSets = std::move(config.parameterSets);
  return true;
}

bool h264ToStreamForm(const std::uint8_t* payload, std::size_t length, const PayloadForm& form,
                      std::vector<std::uint8_t>& out) {
  if (form.lengthSize == 0 && !opensWithNalLength(payload, length, length)) return false;
  if (form.lengthSize != 0 && startsWithStartCode(payload, length) &&
      !lengthPrefixedDespiteStartCode(payload, length, form.lengthSize))
    return false;
  return lengthPrefixedToAnnexB(payload, length, form.lengthSize == 0 ? kNalLengthSize : form.lengthSize, out);
}

// The rule on Annex B units, `complete` when the bytes the rule may look at
// are all there. The SPS of a length-prefixed stream travels apart from its
// chunks (`setsApart`): a recovery point and an I-slice do without it.
KeyframeVerdict annexBVerdict(const std::uint8_t* payload, std::size_t length, bool complete, bool setsApart) {
  const std::size_t limit = length < kH264KeyframeDepth ? length : kH264KeyframeDepth;
  bool sawSps = false;
  bool sawRecoveryPoint = false;
  std::size_t at = findNalHeader(payload, 0, limit);
  while (at < limit) {
    const std::size_t following = findNalHeader(payload, at, limit);
    const std::uint8_t type = payload[at] & kNalTypeMask;
    NalUnit unit{payload + at, (following == limit ? limit : following - kShortStartCodeSize) - at};
    if (type == kNalSliceIdr) return KeyframeVerdict::Keyframe;
    if (type == kNalSlice) {
      // The slice header is read from its first bytes: the slice need not
      // be there whole.
      if (!complete && unit.length < kSliceHeaderBytes && following == limit) return KeyframeVerdict::NeedsMoreBytes;
      return (sawSps || setsApart) && sawRecoveryPoint && isIntraSlice(unit) ? KeyframeVerdict::Keyframe
                                                              : KeyframeVerdict::NotKeyframe;
    }
    if (type >= kNalSlicePartitionA && type <= kNalSlicePartitionC) return KeyframeVerdict::NotKeyframe;
    // A unit cut off by the bytes there are is judged once they are all there.
    if (following == limit && !complete) return KeyframeVerdict::NeedsMoreBytes;
    if (type == kNalSps) sawSps = true;
    if (type == kNalSei && holdsRecoveryPoint(unit)) sawRecoveryPoint = true;
    at = following;
  }
  return complete ? KeyframeVerdict::NotKeyframe : KeyframeVerdict::NeedsMoreBytes;
}

// The SPS and PPS in force for `payload`: those kept before it, as its own
// replace them; false when either is missing or they do not read together.
bool setsInForce(const std::uint8_t* kept, std::size_t keptLength, const std::uint8_t* payload, std::size_t length,
                 H264Sps& sps, H264Pps& pps) {
  ParameterSets sets;
  takeParameterSets(kept, keptLength, sets);
  takeParameterSets(payload, length, sets);
  if (sets.sps.empty() || sets.pps.empty()) return false;
  const NalUnit spsUnit{sets.sps.data() + sizeof kAnnexBStartCode, sets.sps.size() - sizeof kAnnexBStartCode};
  const NalUnit ppsUnit{sets.pps.data() + sizeof kAnnexBStartCode, sets.pps.size() - sizeof kAnnexBStartCode};
  return parseH264Sps(spsUnit, sps) && parseH264Pps(ppsUnit, pps) && pps.spsId == sps.id;
}

// A slice header read as it opens, up to and with frame_num:
// first_mb_in_slice, slice_type, pic_parameter_set_id, colour_plane_id
// (7.3.3); false when the slice names another PPS than `pps`.
bool readToFrameNum(ExpGolombReader& bits, const H264Sps& sps, const H264Pps& pps, std::uint32_t& frameNum) {
  bits.ue(kMaxFirstMb);    // first_mb_in_slice
  bits.ue(kMaxSliceType);  // slice_type
  if (bits.ue(kMaxPpsId) != pps.id) return false;
  if (sps.separateColourPlane) bits.bits(kColourPlaneIdBits);
  frameNum = bits.bits(sps.log2MaxFrameNum);  // frame_num
  return true;
}

}  // namespace

KeyframeVerdict h264KeyframeVerdict(const std::uint8_t* payload, std::size_t length, std::size_t declaredSize) {
  const std::size_t needed = declaredSize < kH264KeyframeDepth ? declaredSize : kH264KeyframeDepth;
  const bool complete = length >= needed;
  if (startsWithStartCode(payload, length)) return annexBVerdict(payload, length, complete, false);
  if (opensWithNalLength(payload, length, declaredSize)) {
    std::vector<std::uint8_t> units;
    lengthPrefixedToAnnexB(payload, length < needed ? length : needed, kNalLengthSize, units);
    return annexBVerdict(units.data(), units.size(), complete, true);
  }
  // Too few bytes to tell yet, or neither form.
  return length < needed && length <= kNalLengthSize ? KeyframeVerdict::NeedsMoreBytes
                                                     : KeyframeVerdict::NotKeyframe;
}

namespace {

// The units a video chunk opens with: slices, SEI, parameter sets, the
// access unit delimiter. Partitions and reserved types are too rare (or
// too like other syntaxes' bytes) to name the codec by.
constexpr std::uint8_t kNalAccessUnitDelimiter = 9;
constexpr std::uint8_t kNalForbiddenBit = 0x80;

bool opensChunk(std::uint8_t header) {
  const std::uint8_t type = header & kNalTypeMask;
  return (header & kNalForbiddenBit) == 0 &&
         (type == kNalSlice || (type >= kNalSliceIdr && type <= kNalAccessUnitDelimiter));
}

// Four-byte lengths that tile the payload exactly, each unit one a chunk
// may hold.
bool tiledByNalLengths(const std::uint8_t* payload, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    if (length - at <= kNalLengthSize) return false;
    std::size_t unit = 0;
    for (std::size_t i = 0; i < kNalLengthSize; ++i) unit = unit << 8 | payload[at + i];
    at += kNalLengthSize;
    if (unit == 0 || unit > length - at || !opensChunk(payload[at])) return false;
    at += unit;
  }
  return length != 0;
}

bool h264Recognises(const std::uint8_t* payload, std::size_t length) {
  if (startsWithStartCode(payload, length)) {
    const std::size_t header = findNalHeader(payload, 0, length);
    return header < length && opensChunk(payload[header]);
  }
  return tiledByNalLengths(payload, length);
}

}  // namespace

// nal_ref_idc of the NAL header: 0 for a picture no other refers to.
constexpr std::uint8_t kNalRefIdcMask = 0x60;

// Judged by the first slice: the slices of one picture share a zero or
// nonzero nal_ref_idc.
bool h264Unreferenced(const std::uint8_t* payload, std::size_t length) {
  return judgeFirstSlice(payload, length, false, [](const NalUnit& unit, bool idr) {
    return !idr && (unit.bytes[0] & kNalRefIdcMask) == 0;
  });
}

// Read as the slice header opens: first_mb_in_slice, slice_type,
// pic_parameter_set_id, colour_plane_id, frame_num (7.3.3).
bool h264FrameNumber(const std::uint8_t* kept, std::size_t keptLength, const std::uint8_t* payload,
                     std::size_t length, std::uint32_t& frameNum, std::uint32_t& modulus) {
  H264Sps sps;
  H264Pps pps;
  if (!setsInForce(kept, keptLength, payload, length, sps, pps)) return false;
  return judgeFirstSlice(payload, length, false, [&](const NalUnit& unit, bool idr) {
    if (idr) return false;
    const std::vector<std::uint8_t> rbsp = sliceHeaderRbsp(unit);
    ExpGolombReader bits(rbsp.data(), rbsp.size());
    if (!readToFrameNum(bits, sps, pps, frameNum)) return false;
    modulus = 1u << sps.log2MaxFrameNum;
    return bits.ok();
  });
}

// Read on past frame_num: field_pic_flag where fields may be coded,
// idr_pic_id, then pic_order_cnt_lsb (7.3.3), for the order counted by it
// (pic_order_cnt_type 0).
bool h264PictureOrder(const std::uint8_t* kept, std::size_t keptLength, const std::uint8_t* payload,
                      std::size_t length, PictureOrder& order) {
  H264Sps sps;
  H264Pps pps;
  if (!setsInForce(kept, keptLength, payload, length, sps, pps)) return false;
  if (sps.picOrderCntType != 0) return false;
  return judgeFirstSlice(payload, length, false, [&](const NalUnit& unit, bool idr) {
    const std::vector<std::uint8_t> rbsp = sliceHeaderRbsp(unit);
    ExpGolombReader bits(rbsp.data(), rbsp.size());
    std::uint32_t frameNum = 0;
    if (!readToFrameNum(bits, sps, pps, frameNum)) return false;
    if (!sps.frameMbsOnly && bits.bits(1) != 0) return false;  // a field
    if (idr) bits.ue(kMaxIdrPicId);
    order.lsb = bits.bits(sps.log2MaxPicOrderCntLsb);
    order.modulus = 1u << sps.log2MaxPicOrderCntLsb;
    order.refresh = idr;
    order.reference = (unit.bytes[0] & kNalRefIdcMask) != 0;
    return bits.ok();
  });
}

const StreamSyntax kH264Syntax = {"sequence parameter set", h264StatedSize, h264StatedFrameRate,
                                  h264KeepParameterSets, h264LacksParameterSets, h264PictureCoding,
                                  h264RememberFromStart, h264ReadFormatRecord, h264ToStreamForm,
                                  "H.264", h264Recognises, h264Unreferenced, nullptr, h264FrameNumber,
                                  nullptr, nullptr, h264PictureOrder};

namespace {

KeyframeVerdict h264SlicesKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize) {
  return h264KeyframeVerdict(payload, bytesInChunk(visible, declaredSize), declaredSize);
}

}  // namespace

const KeyframeRule kH264SlicesRule = {h264SlicesKey};
