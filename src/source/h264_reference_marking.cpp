// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_reference_marking.h"

#include "source/exp_golomb_reader.h"
#include "source/rbsp_writer.h"

namespace {

// Slice header fields (7.3.3) and their ranges.
constexpr std::uint32_t kMaxFirstMb = 0xFFFFFFFEu;
constexpr std::uint32_t kMaxSliceType = 9;
constexpr std::uint32_t kSliceTypes = 5;  // slice_type 5..9 are 0..4 for every slice of the picture
constexpr std::uint32_t kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSp = 3, kSliceSi = 4;
constexpr std::uint32_t kMaxPpsId = 255;
constexpr unsigned kColourPlaneIdBits = 2;
constexpr std::uint32_t kMaxIdrPicId = 65535;
constexpr std::int32_t kMaxDeltaPicOrderCnt = 0x7FFFFFFF;
constexpr std::uint32_t kMaxRedundantPicCnt = 127;
constexpr std::uint32_t kMaxRefIdxMinus1 = 31;
// ref_pic_list_modification: modification_of_pic_nums_idc 0..5, 3 ends.
constexpr std::uint32_t kMaxModificationIdc = 5;
constexpr std::uint32_t kModificationEnd = 3;
constexpr std::uint32_t kMaxModifications = kMaxRefIdxMinus1 + 2;
constexpr std::uint32_t kMaxPicNumValue = 0xFFFFFFFEu;
// pred_weight_table.
constexpr std::uint32_t kMaxLog2WeightDenom = 7;
constexpr std::int32_t kMaxWeight = 128;
constexpr unsigned kChromaComponents = 2;
// dec_ref_pic_marking: memory_management_control_operation 0..6, 0 ends.
constexpr std::uint32_t kMaxOperation = 6;
constexpr std::uint32_t kOperationEnd = 0;
constexpr std::uint32_t kUnrefLongTerm = 2;
constexpr std::uint32_t kShortTermToLongTerm = 3;
constexpr std::uint32_t kMaxLongTermIndex = 4;
constexpr std::uint32_t kCurrentToLongTerm = 6;
// A marking acts on at most 16 reference frames (32 fields), each a few
// times over; a longer list does not read.
constexpr std::uint32_t kMaxOperations = 66;
// The fields after the marking.
constexpr std::uint32_t kMaxCabacInitIdc = 2;
constexpr std::int32_t kMaxSliceQpDelta = 87;  // QP from -(6 * 6) to 51 at any bit depth
constexpr std::int32_t kMaxSliceQsDelta = 51;
constexpr std::uint32_t kMaxDeblockingFilterIdc = 2;
constexpr std::uint32_t kDeblockingFilterOff = 1;
constexpr std::int32_t kMaxFilterOffset = 6;
constexpr std::uint8_t kNalRefIdcMask = 0x60;
// Enough for any header but one with weights for 32 references and dozens
// of operations; a longer one does not read.
constexpr std::size_t kMaxHeaderBytes = 512;
constexpr std::uint8_t kAlignmentBit = 1;  // cabac_alignment_one_bit, rbsp_stop_one_bit

struct Operation {
  std::uint32_t type = 0;
  std::uint32_t distance = 0;  // difference_of_pic_nums_minus1 + 1, for 1 and 3
  std::uint64_t begin = 0, end = 0;  // its bits in the RBSP
};

struct SliceHeader {
  std::uint32_t sliceType = 0;
  std::uint32_t frameNum = 0;
  bool field = false;
  std::vector<Operation> operations;  // the adaptive marking's, the end code not among them
  std::uint64_t operationsBegin = 0;  // after adaptive_ref_pic_marking_mode_flag
  std::uint64_t operationsEnd = 0;    // after the end code
  std::uint64_t end = 0;              // the first bit after the header
};

bool isSliceOf(std::uint32_t sliceType, std::uint32_t kind) { return sliceType % kSliceTypes == kind; }

// Reads as far as frame_num and field_pic_flag: false when that is not there
// or the slice names another PPS than `pps`.
bool readHead(ExpGolombReader& bits, const H264Sps& sps, const H264Pps& pps, SliceHeader& h) {
  if (pps.spsId != sps.id) return false;
  bits.ue(kMaxFirstMb);  // first_mb_in_slice
  h.sliceType = bits.ue(kMaxSliceType);
  if (bits.ue(kMaxPpsId) != pps.id) return false;  // pic_parameter_set_id
  if (sps.separateColourPlane) bits.bits(kColourPlaneIdBits);
  h.frameNum = bits.bits(sps.log2MaxFrameNum);
  if (!sps.frameMbsOnly) {
    h.field = bits.flag();       // field_pic_flag
    if (h.field) bits.flag();    // bottom_field_flag
  }
  return bits.ok();
}

// False when the list has more modifications than a list may have.
bool skipListModification(ExpGolombReader& bits) {
  if (!bits.flag()) return true;  // ref_pic_list_modification_flag_lX
  for (std::uint32_t i = 0; i < kMaxModifications && bits.ok(); ++i) {
    if (bits.ue(kMaxModificationIdc) == kModificationEnd) return true;
    bits.ue(kMaxPicNumValue);  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
  }
  return false;
}

void skipWeights(ExpGolombReader& bits, std::uint32_t references, bool chroma) {
  for (std::uint32_t i = 0; i < references && bits.ok(); ++i) {
    if (bits.flag()) {  // luma_weight_lX_flag
      bits.se(kMaxWeight);
      bits.se(kMaxWeight);
    }
    if (chroma && bits.flag()) {  // chroma_weight_lX_flag
      for (unsigned c = 0; c < kChromaComponents; ++c) {
        bits.se(kMaxWeight);
        bits.se(kMaxWeight);
      }
    }
  }
}

// The whole header, the NAL unit's type and nal_ref_idc given.
bool readHeader(ExpGolombReader& bits, const H264Sps& sps, const H264Pps& pps, std::uint8_t nalHeader, SliceHeader& h) {
  if (!readHead(bits, sps, pps, h)) return false;
  const bool idr = (nalHeader & kNalTypeMask) == kNalSliceIdr;
  if (idr) bits.ue(kMaxIdrPicId);
  if (sps.picOrderCntType == 0) {
    bits.bits(sps.log2MaxPicOrderCntLsb);  // pic_order_cnt_lsb
    if (pps.bottomFieldPicOrderInFramePresent && !h.field) bits.se(kMaxDeltaPicOrderCnt);
  } else if (sps.picOrderCntType == 1 && !sps.deltaPicOrderAlwaysZero) {
    bits.se(kMaxDeltaPicOrderCnt);  // delta_pic_order_cnt[0]
    if (pps.bottomFieldPicOrderInFramePresent && !h.field) bits.se(kMaxDeltaPicOrderCnt);
  }
  if (pps.redundantPicCntPresent) bits.ue(kMaxRedundantPicCnt);
  const bool b = isSliceOf(h.sliceType, kSliceB);
  const bool p = isSliceOf(h.sliceType, kSliceP) || isSliceOf(h.sliceType, kSliceSp);
  const bool intra = isSliceOf(h.sliceType, kSliceI) || isSliceOf(h.sliceType, kSliceSi);
  if (b) bits.flag();  // direct_spatial_mv_pred_flag
  std::uint32_t l0 = pps.numRefIdxL0Default;
  std::uint32_t l1 = pps.numRefIdxL1Default;
  if ((p || b) && bits.flag()) {  // num_ref_idx_active_override_flag
    l0 = bits.ue(kMaxRefIdxMinus1) + 1;
    if (b) l1 = bits.ue(kMaxRefIdxMinus1) + 1;
  }
  if (!intra && !skipListModification(bits)) return false;
  if (b && !skipListModification(bits)) return false;
  if ((pps.weightedPred && p) || (pps.weightedBipredIdc == 1 && b)) {
    const bool chroma = !sps.separateColourPlane && sps.chromaFormatIdc != 0;
    bits.ue(kMaxLog2WeightDenom);                // luma_log2_weight_denom
    if (chroma) bits.ue(kMaxLog2WeightDenom);    // chroma_log2_weight_denom
    skipWeights(bits, l0, chroma);
    if (b) skipWeights(bits, l1, chroma);
  }
  if ((nalHeader & kNalRefIdcMask) != 0) {
    if (idr) {
      bits.flag();  // no_output_of_prior_pics_flag
      bits.flag();  // long_term_reference_flag
    } else if (bits.flag()) {  // adaptive_ref_pic_marking_mode_flag
      h.operationsBegin = bits.bitPosition();
      for (std::uint32_t i = 0;; ++i) {
        if (i == kMaxOperations || !bits.ok()) return false;
        Operation op;
        op.begin = bits.bitPosition();
        op.type = bits.ue(kMaxOperation);
        if (op.type == kOperationEnd) break;
        if (op.type == kH264UnrefShortTerm || op.type == kShortTermToLongTerm) op.distance = bits.ue(kMaxPicNumValue) + 1;
        if (op.type == kUnrefLongTerm) bits.ue(kMaxPicNumValue);  // long_term_pic_num
        if (op.type == kShortTermToLongTerm || op.type == kCurrentToLongTerm) bits.ue(kMaxRefIdxMinus1);
        if (op.type == kMaxLongTermIndex) bits.ue(kMaxRefIdxMinus1 + 1);  // max_long_term_frame_idx_plus1
        op.end = bits.bitPosition();
        h.operations.push_back(op);
      }
      h.operationsEnd = bits.bitPosition();
    }
  }
  if (pps.cabac && !intra) bits.ue(kMaxCabacInitIdc);
  bits.se(kMaxSliceQpDelta);
  if (isSliceOf(h.sliceType, kSliceSp)) bits.flag();  // sp_for_switch_flag
  if (isSliceOf(h.sliceType, kSliceSp) || isSliceOf(h.sliceType, kSliceSi)) bits.se(kMaxSliceQsDelta);
  if (pps.deblockingFilterControlPresent &&
      bits.ue(kMaxDeblockingFilterIdc) != kDeblockingFilterOff) {  // disable_deblocking_filter_idc
    bits.se(kMaxFilterOffset);  // slice_alpha_c0_offset_div2
    bits.se(kMaxFilterOffset);  // slice_beta_offset_div2
  }
  h.end = bits.bitPosition();
  return bits.ok();
}

// The bit position of the RBSP's last 1 bit (rbsp_stop_one_bit), or `size` bits
// when it has none.
std::uint64_t stopBit(const std::vector<std::uint8_t>& rbsp) {
  for (std::size_t i = rbsp.size(); i-- > 0;) {
    if (rbsp[i] == 0) continue;
    unsigned low = 0;
    while ((rbsp[i] >> low & 1u) == 0) ++low;
    return std::uint64_t{i} * 8 + (7 - low);
  }
  return std::uint64_t{rbsp.size()} * 8;
}

}  // namespace

bool readH264SliceMarking(const H264Sps& sps, const H264Pps& pps, const NalUnit& slice, H264SliceMarking& marking) {
  if (slice.length < 2) return false;
  const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(slice, kMaxHeaderBytes);
  ExpGolombReader bits(rbsp.data(), rbsp.size());
  SliceHeader h;
  if (!readHeader(bits, sps, pps, slice.bytes[0], h)) return false;
  marking.frameNum = h.frameNum;
  marking.field = h.field;
  marking.reference = (slice.bytes[0] & kNalRefIdcMask) != 0;
  marking.adaptive = h.operationsEnd != 0;
  marking.operations.clear();
  for (const Operation& op : h.operations) marking.operations.push_back({op.type, op.distance});
  return true;
}

bool rewriteH264SliceMarking(const H264Sps& sps, const H264Pps& pps, const NalUnit& slice,
                             const std::vector<bool>& keep, std::vector<std::uint8_t>& rewritten) {
  if (slice.length < 2) return false;
  const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(slice, slice.length);
  ExpGolombReader bits(rbsp.data(), rbsp.size());
  SliceHeader h;
  if (!readHeader(bits, sps, pps, slice.bytes[0], h) || h.operationsEnd == 0) return false;
  RbspWriter out;
  out.copy(rbsp.data(), 0, h.operationsBegin);
  for (std::size_t i = 0; i < h.operations.size(); ++i) {
    if (i < keep.size() && keep[i]) out.copy(rbsp.data(), h.operations[i].begin, h.operations[i].end);
  }
  // The end code, ue(v) 0; the adaptive flag stays set, so no sliding
  // window acts where the stream did not mean one to.
  out.put(1, 1);
  out.copy(rbsp.data(), h.operationsEnd, h.end);
  const std::uint64_t dataBegin = pps.cabac ? (h.end + 7) / 8 * 8 : h.end;
  const std::uint64_t stop = stopBit(rbsp);
  if (stop < dataBegin) return false;
  if (pps.cabac) {
    // cabac_alignment_one_bit up to the byte-aligned slice data, which is
    // copied whole with its trailing bits and cabac_zero_words.
    while (!out.byteAligned()) out.put(kAlignmentBit, 1);
    out.copy(rbsp.data(), dataBegin, std::uint64_t{rbsp.size()} * 8);
  } else {
    // The data shifted with the header; rbsp_slice_trailing_bits anew.
    out.copy(rbsp.data(), dataBegin, stop);
    out.put(kAlignmentBit, 1);
    while (!out.byteAligned()) out.put(0, 1);
  }
  rewritten.clear();
  appendNalUnit(slice.bytes[0], out.bytes(), rewritten);
  return true;
}

bool h264SliceHeaderReads(const H264Sps& sps, const H264Pps& pps, const NalUnit& slice) {
  if (slice.length < 2) return false;
  const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(slice, kMaxHeaderBytes);
  ExpGolombReader bits(rbsp.data(), rbsp.size());
  SliceHeader h;
  if (!readHeader(bits, sps, pps, slice.bytes[0], h)) return false;
  std::uint64_t dataBegin = h.end;
  if (pps.cabac) {
    for (; dataBegin % 8 != 0; ++dataBegin) {
      if (bits.bits(1) != kAlignmentBit) return false;
    }
    if (!bits.ok()) return false;
  }
  const bool whole = slice.length - 1 <= kMaxHeaderBytes;
  return !whole || stopBit(rbsp) >= dataBegin;
}
