// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_parameter_writer.h"

#include "source/h264_nal_units.h"
#include "source/rbsp_writer.h"

namespace {

constexpr std::uint8_t kSpsHeader = 0x67;  // nal_ref_idc 3, type 7
constexpr std::uint8_t kPpsHeader = 0x68;  // nal_ref_idc 3, type 8
// Profiles whose SPS carries chroma_format_idc and the bit depths.
constexpr std::uint8_t kProfileHigh = 100;
constexpr std::uint32_t kChroma420 = 1;
constexpr std::uint32_t kMvLengthLog2 = 16;

// The code is value + 1 in binary behind as many zero bits as it has bits after its leading 1. For
// 3, code is 4 (100), bits is 2, and 00100 goes out; 0 gives the single bit 1.
void putUe(RbspWriter& out, std::uint32_t value) {
  const std::uint64_t code = std::uint64_t{value} + 1;
  unsigned bits = 0;
  while ((code >> bits) > 1) ++bits;
  out.put(0, bits);
  out.put(static_cast<std::uint32_t>(code), bits + 1);
}

void putSe(RbspWriter& out, std::int32_t value) {
  // Positive values take the odd codes, zero and negative ones the even: 1, -1, 2, -2 become 1, 2,
  // 3, 4. ExpGolombReader::se undoes this mapping.
  putUe(out, value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * value));
}

// The stop bit goes in even when the body is already aligned, which then gains a whole byte 0x80.
// The last byte is thus never zero, so appendNalUnit adds no final 03.
void putTrailingBits(RbspWriter& out) {
  out.putBit(1);
  while (!out.byteAligned()) out.putBit(0);
}

// The body must already have its trailing bits; emulation prevention works on whole bytes.
std::vector<std::uint8_t> unit(std::uint8_t header, const RbspWriter& body) {
  std::vector<std::uint8_t> out;
  appendNalUnit(header, body.bytes(), out);
  return out;
}

}  // namespace

std::vector<std::uint8_t> writeH264Sps(const H264RebuiltSets& sets) {
  RbspWriter out;
  out.put(sets.profileIdc, 8);
  out.put(0, 8);  // constraint flags, reserved bits
  out.put(sets.levelIdc, 8);
  putUe(out, 0);  // seq_parameter_set_id
  // A reader expects these fields by profile alone: written for Main (77), they would shift every
  // field after them.
  if (sets.profileIdc >= kProfileHigh) {
    putUe(out, kChroma420);
    putUe(out, 0);  // bit_depth_luma_minus8
    putUe(out, 0);  // bit_depth_chroma_minus8
    out.putBit(0);  // qpprime_y_zero_transform_bypass_flag
    out.putBit(0);  // seq_scaling_matrix_present_flag
  }
  // Stored less 4, so a value below 4 would wrap around as unsigned.
  putUe(out, sets.log2MaxFrameNum - 4);
  putUe(out, sets.picOrderCntType);
  // Type 2 has no fields of its own; type 1 would need more, which are not written here.
  if (sets.picOrderCntType == 0) putUe(out, sets.log2MaxPicOrderCntLsb - 4);
  putUe(out, sets.maxNumRefFrames);
  out.putBit(0);  // gaps_in_frame_num_value_allowed_flag
  // Both sizes must be set first, since their default of 0 would wrap here.
  putUe(out, sets.widthInMbs - 1);
  putUe(out, sets.heightInMbs - 1);
  out.putBit(1);  // frame_mbs_only_flag
  out.putBit(1);  // direct_8x8_inference_flag
  // 1080 lines take 68 macroblock rows, 1088 lines; a cropBottom of 8 is then written as 4.
  const bool cropped = sets.cropRight != 0 || sets.cropBottom != 0;
  out.putBit(cropped ? 1 : 0);
  if (cropped) {
    // 4:2:0 crops in units of two pixels.
    putUe(out, 0);
    putUe(out, sets.cropRight / 2);
    putUe(out, 0);
    putUe(out, sets.cropBottom / 2);
  }
  out.putBit(1);  // vui_parameters_present_flag
  out.putBit(0);  // aspect_ratio_info_present_flag
  out.putBit(0);  // overscan_info_present_flag
  out.putBit(0);  // video_signal_type_present_flag
  out.putBit(0);  // chroma_loc_info_present_flag
  out.putBit(0);  // timing_info_present_flag
  out.putBit(0);  // nal_hrd_parameters_present_flag
  out.putBit(0);  // vcl_hrd_parameters_present_flag
  out.putBit(0);  // pic_struct_present_flag
  // The reorder depth, without which a decoder guesses it and shows the
  // first B-frames out of order.
  out.putBit(1);  // bitstream_restriction_flag
  out.putBit(1);  // motion_vectors_over_pic_boundaries_flag
  putUe(out, 0);  // max_bytes_per_pic_denom
  putUe(out, 0);  // max_bits_per_mb_denom
  putUe(out, kMvLengthLog2);
  putUe(out, kMvLengthLog2);
  // Must not exceed the buffering value written next, here the reference frame count.
  putUe(out, sets.maxNumReorderFrames);
  putUe(out, sets.maxNumRefFrames);  // max_dec_frame_buffering
  putTrailingBits(out);
  return unit(kSpsHeader, out);
}

std::vector<std::uint8_t> writeH264Pps(const H264RebuiltSets& sets) {
  RbspWriter out;
  putUe(out, 0);  // pic_parameter_set_id
  putUe(out, 0);  // seq_parameter_set_id
  out.putBit(sets.cabac ? 1 : 0);
  out.putBit(0);  // bottom_field_pic_order_in_frame_present_flag
  putUe(out, 0);  // num_slice_groups_minus1
  putUe(out, sets.numRefIdxL0Default - 1);
  putUe(out, sets.numRefIdxL1Default - 1);
  out.putBit(sets.weightedPred ? 1 : 0);
  out.put(sets.weightedBipredIdc, 2);
  putSe(out, sets.picInitQp - 26);
  putSe(out, 0);  // pic_init_qs_minus26
  putSe(out, sets.chromaQpIndexOffset);
  out.putBit(sets.deblockingFilterControlPresent ? 1 : 0);
  out.putBit(0);  // constrained_intra_pred_flag
  out.putBit(0);  // redundant_pic_cnt_present_flag
  // A reader finds these optional fields by the data left before the trailing bits. Without them
  // the second chroma offset is taken to equal the first, as written here.
  if (sets.transform8x8) {
    out.putBit(1);  // transform_8x8_mode_flag
    out.putBit(0);  // pic_scaling_matrix_present_flag
    putSe(out, sets.chromaQpIndexOffset);  // second_chroma_qp_index_offset
  }
  putTrailingBits(out);
  return unit(kPpsHeader, out);
}

std::vector<std::uint8_t> h264AnnexBSets(const H264RebuiltSets& sets) {
  std::vector<std::uint8_t> out;
  // The SPS comes first because the PPS refers to it by id.
  for (const std::vector<std::uint8_t>& set : {writeH264Sps(sets), writeH264Pps(sets)}) {
    out.insert(out.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    out.insert(out.end(), set.begin(), set.end());
  }
  return out;
}
