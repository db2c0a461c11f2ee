// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_sps.h"

#include <vector>

#include "source/exp_golomb_reader.h"

namespace {

// An SPS is a few dozen bytes; scaling lists make it at most a few hundred.
constexpr std::size_t kMaxSpsBytes = 4096;
constexpr std::size_t kMacroblockSize = 16;

// Profiles whose SPS carries the chroma format, bit depths and scaling
// matrices (high, high 10, 4:2:2, 4:4:4, CAVLC 4:4:4 and the scalable,
// multiview and depth profiles).
constexpr std::uint8_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

constexpr std::uint32_t kMaxSpsId = 31;
constexpr std::uint32_t kChroma444 = 3;
constexpr std::uint32_t kChroma420 = 1;
constexpr std::uint32_t kMaxBitDepthMinus8 = 6;
constexpr unsigned kScalingLists = 8;          // 12 with 4:4:4
constexpr unsigned kScalingLists444 = 12;
constexpr unsigned kScalingLists4x4 = 6;       // the first six are 4x4 lists
constexpr unsigned kScalingList4x4Size = 16;
constexpr unsigned kScalingList8x8Size = 64;
constexpr std::int32_t kMaxDeltaScale = 128;
constexpr std::uint32_t kMaxLog2Minus4 = 12;
constexpr std::uint32_t kMaxPicOrderCntType = 2;
constexpr std::uint32_t kMaxRefFramesInCycle = 255;
constexpr std::int32_t kMaxPicOrderOffset = 0x7FFFFFFF;
constexpr std::uint32_t kMaxRefFrames = 16;
// 16384 / 16 = 1024 macroblocks a side, so the coded minus-one values may run from 0 to 1023.
constexpr std::uint32_t kMaxMbs = kMaxH264PictureSide / kMacroblockSize;
constexpr std::uint32_t kMaxCrop = kMaxH264PictureSide;
// VUI fields before the timing.
constexpr std::uint32_t kAspectRatioExtendedSar = 255;
constexpr unsigned kAspectRatioIdcBits = 8;
constexpr unsigned kSarBits = 16;
constexpr unsigned kVideoFormatBits = 3;
constexpr unsigned kColourDescriptionBits = 24;  // primaries, transfer, matrix
constexpr std::uint32_t kMaxChromaLocation = 5;
constexpr unsigned kTimingFieldBits = 32;

// The answer decides whether the extra fields are read at all: a wrong one would shift each field
// after seq_parameter_set_id.
bool isHighProfile(std::uint8_t profile) {
  for (const std::uint8_t high : kHighProfiles) {
    if (high == profile) return true;
  }
  return false;
}

// The list's values are not kept; they are worked out only because they tell how many deltas the
// bits hold. Once `next` is 0 no more deltas follow and the remaining turns read nothing: a first
// delta of -8 gives (8 - 8 + 256) % 256 = 0, so that list takes a single code.
void skipScalingList(ExpGolombReader& bits, unsigned size) {
  std::int32_t last = 8;
  std::int32_t next = 8;
  for (unsigned j = 0; j < size && bits.ok(); ++j) {
    if (next != 0) {
      // Adding 256 keeps the sum from going negative before the remainder is taken: last 8 with
      // delta -20 gives 244, where C++ would otherwise yield -12.
      next = (last + bits.se(kMaxDeltaScale) + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

// Called for the high profiles alone; for the others `sps` keeps its default chroma format of
// 4:2:0.
void readHighProfileFields(ExpGolombReader& bits, H264Sps& sps) {
  sps.chromaFormatIdc = bits.ue(kChroma444);
  if (sps.chromaFormatIdc == kChroma444) sps.separateColourPlane = bits.flag();
  bits.ue(kMaxBitDepthMinus8);  // bit_depth_luma_minus8
  bits.ue(kMaxBitDepthMinus8);  // bit_depth_chroma_minus8
  bits.flag();                  // qpprime_y_zero_transform_bypass_flag
  if (!bits.flag()) return;     // seq_scaling_matrix_present_flag
  const unsigned lists = sps.chromaFormatIdc == kChroma444 ? kScalingLists444 : kScalingLists;
  for (unsigned i = 0; i < lists && bits.ok(); ++i) {
    // Each list has its own presence flag, and an absent one takes no further bits.
    if (bits.flag()) skipScalingList(bits, i < kScalingLists4x4 ? kScalingList4x4Size : kScalingList8x8Size);
  }
}

// Type 2 carries no fields of its own, so it passes through both branches and the defaults stay.
void readPicOrderCount(ExpGolombReader& bits, H264Sps& sps) {
  const std::uint32_t type = bits.ue(kMaxPicOrderCntType);
  sps.picOrderCntType = type;
  if (type == 0) {
    // The coded 0 to 12 becomes a field width of 4 to 16 bits, which the slice header's reading
    // uses.
    sps.log2MaxPicOrderCntLsb = bits.ue(kMaxLog2Minus4) + 4;  // log2_max_pic_order_cnt_lsb_minus4
  } else if (type == 1) {
    sps.deltaPicOrderAlwaysZero = bits.flag();
    bits.se(kMaxPicOrderOffset);   // offset_for_non_ref_pic
    bits.se(kMaxPicOrderOffset);   // offset_for_top_to_bottom_field
    const std::uint32_t cycle = bits.ue(kMaxRefFramesInCycle);
    for (std::uint32_t i = 0; i < cycle && bits.ok(); ++i) bits.se(kMaxPicOrderOffset);  // offset_for_ref_frame
  }
}

// The VUI up to its timing_info; the timing counts only when all of it read.
void readVuiTiming(ExpGolombReader& bits, H264Sps& sps) {
  if (bits.flag()) {  // aspect_ratio_info_present_flag
    // Only the value 255 is followed by an explicit ratio, two 16-bit numbers read here as one
    // 32-bit field.
    if (bits.bits(kAspectRatioIdcBits) == kAspectRatioExtendedSar) bits.bits(2 * kSarBits);
  }
  if (bits.flag()) bits.flag();  // overscan_info_present_flag, overscan_appropriate_flag
  if (bits.flag()) {             // video_signal_type_present_flag
    bits.bits(kVideoFormatBits);
    bits.flag();                                          // video_full_range_flag
    if (bits.flag()) bits.bits(kColourDescriptionBits);  // colour_description_present_flag
  }
  if (bits.flag()) {  // chroma_loc_info_present_flag
    bits.ue(kMaxChromaLocation);
    bits.ue(kMaxChromaLocation);
  }
  if (!bits.flag()) return;  // timing_info_present_flag
  const std::uint32_t units = bits.bits(kTimingFieldBits);
  const std::uint32_t scale = bits.bits(kTimingFieldBits);
  const bool fixed = bits.flag();
  // Nothing is stored before this test, so a VUI that breaks off leaves timingInfo false and the
  // rest of `sps` as it was.
  if (!bits.ok()) return;
  sps.timingInfo = true;
  sps.numUnitsInTick = units;
  sps.timeScale = scale;
  sps.fixedFrameRate = fixed;
}

}  // namespace

// Fields gather in `found` and reach `sps` only at the end, so a refused unit leaves the caller's
// structure unchanged.
bool parseH264Sps(const NalUnit& unit, H264Sps& sps) {
  if (unit.length < 1 || unit.type() != kNalSps) return false;
  const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(unit, kMaxSpsBytes);
  ExpGolombReader bits(rbsp.data(), rbsp.size());
  H264Sps found;
  found.profileIdc = static_cast<std::uint8_t>(bits.bits(8));
  bits.bits(8);  // constraint_set flags and reserved_zero_2bits
  bits.bits(8);  // level_idc
  found.id = bits.ue(kMaxSpsId);
  if (isHighProfile(found.profileIdc)) readHighProfileFields(bits, found);
  found.log2MaxFrameNum = bits.ue(kMaxLog2Minus4) + 4;  // log2_max_frame_num_minus4
  readPicOrderCount(bits, found);
  found.maxNumRefFrames = bits.ue(kMaxRefFrames);
  bits.flag();             // gaps_in_frame_num_value_allowed_flag
  // Coded as one less than the count: 119 stands for 120 macroblocks, 1920 samples.
  found.widthInMbs = bits.ue(kMaxMbs - 1) + 1;
  found.heightInMapUnits = bits.ue(kMaxMbs - 1) + 1;
  found.frameMbsOnly = bits.flag();
  if (!found.frameMbsOnly) bits.flag();  // mb_adaptive_frame_field_flag
  bits.flag();                           // direct_8x8_inference_flag
  if (bits.flag()) {                     // frame_cropping_flag
    found.cropLeft = bits.ue(kMaxCrop);
    found.cropRight = bits.ue(kMaxCrop);
    found.cropTop = bits.ue(kMaxCrop);
    found.cropBottom = bits.ue(kMaxCrop);
  }
  // The reads above go unchecked until here, relying on ok() to stay false after a failed one. It
  // must come before the size is worked out from them.
  if (!bits.ok()) return false;

  // Crop units (7.4.2.1.1): chroma samples, and field pairs when the
  // pictures may be fields.
  const std::uint32_t fieldFactor = found.frameMbsOnly ? 1 : 2;
  // Separately coded colour planes are each treated as monochrome, so cropping then counts in
  // single samples across.
  const bool monochromeArray = found.separateColourPlane || found.chromaFormatIdc == 0;
  const std::uint32_t unitX = monochromeArray || found.chromaFormatIdc == kChroma444 ? 1 : 2;
  // For 4:2:0 frames, 68 map units give 1088 lines, and a bottom crop of 4 takes off 4 * 2 = 8,
  // leaving 1080. Where fields are allowed, 34 map units also give 1088, and a crop of 2 takes off
  // 2 * 4 = 8.
  const std::uint32_t unitY = (!monochromeArray && found.chromaFormatIdc == kChroma420 ? 2 : 1) * fieldFactor;
  const std::uint64_t fullWidth = std::uint64_t{found.widthInMbs} * kMacroblockSize;
  const std::uint64_t fullHeight = std::uint64_t{found.heightInMapUnits} * kMacroblockSize * fieldFactor;
  const std::uint64_t cropX = std::uint64_t{unitX} * (std::uint64_t{found.cropLeft} + found.cropRight);
  const std::uint64_t cropY = std::uint64_t{unitY} * (std::uint64_t{found.cropTop} + found.cropBottom);
  // Refusing a crop equal to the full side rules out a size of 0, and a larger one would wrap the
  // unsigned subtraction below. Only the height needs the upper limit: the width is at most 1024 *
  // 16 = 16384, while the field factor can double the height to 32768.
  if (cropX >= fullWidth || cropY >= fullHeight || fullHeight > kMaxH264PictureSide) return false;
  found.width = static_cast<std::uint16_t>(fullWidth - cropX);
  found.height = static_cast<std::uint16_t>(fullHeight - cropY);

  // The size is already settled, so a VUI that fails to read costs only the timing and the parse
  // still succeeds.
  if (bits.flag()) readVuiTiming(bits, found);  // vui_parameters_present_flag
  sps = found;
  return true;
}

double h264FixedFrameRate(const H264Sps& sps) {
  if (!sps.timingInfo || !sps.fixedFrameRate || sps.numUnitsInTick == 0 || sps.timeScale == 0) return 0.0;
  // A frame lasts two ticks: 50000 / (2 * 1000) is 25 frames per second. The 2.0 makes the
  // division floating-point, so 60000 over 1001 gives about 29.97.
  return sps.timeScale / (2.0 * sps.numUnitsInTick);
}
