// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_avc_config.h"

#include "source/h264_nal_units.h"

namespace {

// configurationVersion, AVCProfileIndication, profile_compatibility,
// AVCLevelIndication, then lengthSizeMinusOne in the low 2 bits of byte 4
// and numOfSequenceParameterSets in the low 5 bits of byte 5.
constexpr std::size_t kVersionAt = 0;
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kLengthSizeAt = 4;
constexpr std::uint8_t kLengthSizeMask = 0x03;
constexpr std::size_t kSpsCountAt = 5;
constexpr std::uint8_t kSpsCountMask = 0x1F;
constexpr std::size_t kFixedSize = 6;
// Each set: a 16-bit big-endian length, then the NAL unit.
constexpr std::size_t kSetLengthSize = 2;
constexpr std::uint8_t kUnusedLengthSize = 3;

// Appends `count` sets from `at` behind start codes; false when one ends
// past the record.
bool takeSets(const std::uint8_t* record, std::size_t length, std::size_t count, std::size_t& at,
              std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    if (at + kSetLengthSize > length) return false;
    const std::size_t size = std::size_t{record[at]} << 8 | record[at + 1];
    at += kSetLengthSize;
    if (size > length - at) return false;
    out.insert(out.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    out.insert(out.end(), record + at, record + at + size);
    at += size;
  }
  return true;
}

}  // namespace

bool readAvcConfig(const std::uint8_t* record, std::size_t length, AvcConfig& config) {
  if (length < kFixedSize || record[kVersionAt] != kVersion) return false;
  const std::uint8_t lengthSize = static_cast<std::uint8_t>((record[kLengthSizeAt] & kLengthSizeMask) + 1);
  if (lengthSize == kUnusedLengthSize) return false;
  std::vector<std::uint8_t> sets;
  std::size_t at = kFixedSize;
  if (!takeSets(record, length, record[kSpsCountAt] & kSpsCountMask, at, sets)) return false;
  // numOfPictureParameterSets
  if (at >= length) return false;
  const std::size_t ppsCount = record[at++];
  if (!takeSets(record, length, ppsCount, at, sets)) return false;
  config.lengthSize = lengthSize;
  config.parameterSets = std::move(sets);
  return true;
}
