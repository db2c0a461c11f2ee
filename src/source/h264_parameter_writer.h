// SPDX-License-Identifier: GPL-2.0-or-later
// Writes an H.264 sequence and picture parameter set (H.264 7.3.2.1.1,
// 7.3.2.2) from chosen values: the sets a stream lost with its container's
// index, rebuilt from what its slices and encoder settings show. Fields not
// listed take the value every common encoder writes (4:2:0, 8 bits, no
// scaling lists, frame pictures, no slice groups).
#pragma once

#include <cstdint>
#include <vector>

struct H264RebuiltSets {
  std::uint8_t profileIdc = 100;
  std::uint8_t levelIdc = 51;
  std::uint32_t widthInMbs = 0;
  std::uint32_t heightInMbs = 0;
  std::uint32_t cropRight = 0;   // in pixels, even
  std::uint32_t cropBottom = 0;  // in pixels, even
  std::uint32_t log2MaxFrameNum = 4;
  std::uint32_t picOrderCntType = 0;  // 0 or 2
  std::uint32_t log2MaxPicOrderCntLsb = 4;
  std::uint32_t maxNumRefFrames = 16;
  std::uint32_t maxNumReorderFrames = 2;
  // Picture parameter set.
  bool cabac = true;
  std::uint32_t numRefIdxL0Default = 1;
  std::uint32_t numRefIdxL1Default = 1;
  bool weightedPred = false;
  std::uint32_t weightedBipredIdc = 0;
  std::int32_t picInitQp = 26;
  std::int32_t chromaQpIndexOffset = 0;
  bool deblockingFilterControlPresent = true;
  bool transform8x8 = false;
};

// The SPS unit, its NAL header first, with emulation prevention.
std::vector<std::uint8_t> writeH264Sps(const H264RebuiltSets& sets);
// The PPS unit alike.
std::vector<std::uint8_t> writeH264Pps(const H264RebuiltSets& sets);
// Both in Annex B form, each behind a 4-byte start code: what goes in front
// of a keyframe.
std::vector<std::uint8_t> h264AnnexBSets(const H264RebuiltSets& sets);
