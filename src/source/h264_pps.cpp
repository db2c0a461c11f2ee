// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_pps.h"

#include <vector>

#include "source/exp_golomb_reader.h"

namespace {

// The fields read lie in the first few dozen bytes.
constexpr std::size_t kPpsHeadBytes = 64;
constexpr std::uint32_t kMaxPpsId = 255;
constexpr std::uint32_t kMaxSpsId = 31;
constexpr std::uint32_t kMaxSliceGroupsMinus1 = 7;
constexpr std::uint32_t kMaxRefIdxMinus1 = 31;
constexpr std::uint32_t kMaxWeightedBipredIdc = 2;
// pic_init_qp_minus26 goes down to -(26 + 6 * bit_depth_luma_minus8), the
// depth at most 14 bits; pic_init_qs_minus26 to -26.
constexpr std::int32_t kMaxInitQpOffset = 26 + 6 * 6;
constexpr std::int32_t kMaxInitQsOffset = 26;
constexpr std::int32_t kMaxChromaQpOffset = 12;

}  // namespace

// Reads into a local H264Pps in bitstream order. A read whose value is dropped must still stay in
// its place, since it moves the reader on to the next field. The caller's pps is written only on
// success.
bool parseH264Pps(const NalUnit& unit, H264Pps& pps) {
  if (unit.length < 1 || unit.type() != kNalPps) return false;
  const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(unit, kPpsHeadBytes);
  ExpGolombReader bits(rbsp.data(), rbsp.size());
  H264Pps found;
  found.id = bits.ue(kMaxPpsId);
  found.spsId = bits.ue(kMaxSpsId);
  found.cabac = bits.flag();
  found.bottomFieldPicOrderInFramePresent = bits.flag();
  // With slice groups, their map syntax would come next, and the reads below would land on the
  // wrong bits.
  if (bits.ue(kMaxSliceGroupsMinus1) != 0) return false;  // num_slice_groups_minus1
  // Coded as the count less one: 0 gives 1 reference, 31 gives 32.
  found.numRefIdxL0Default = bits.ue(kMaxRefIdxMinus1) + 1;
  found.numRefIdxL1Default = bits.ue(kMaxRefIdxMinus1) + 1;
  found.weightedPred = bits.flag();
  found.weightedBipredIdc = bits.bits(2);
  bits.se(kMaxInitQpOffset);          // pic_init_qp_minus26
  bits.se(kMaxInitQsOffset);          // pic_init_qs_minus26
  bits.se(kMaxChromaQpOffset);        // chroma_qp_index_offset
  found.deblockingFilterControlPresent = bits.flag();
  bits.flag();  // constrained_intra_pred_flag
  // The last field kept; optional PPS fields after it, such as transform_8x8_mode_flag, stay
  // unread.
  found.redundantPicCntPresent = bits.flag();
  // Two bits can hold 3, so weightedBipredIdc needs its own range check.
  if (!bits.ok() || found.weightedBipredIdc > kMaxWeightedBipredIdc) return false;
  pps = found;
  return true;
}
