// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_length_prefix.h"

#include "source/h264_nal_units.h"

namespace {

constexpr std::uint8_t kForbiddenBit = 0x80;
// nal_unit_type 1 to 23 are defined or reserved for this syntax; 0 and 24
// to 31 are unspecified, as no real stream's first unit is.
constexpr std::uint8_t kLastNalType = 23;

std::size_t bigEndianLength(const std::uint8_t* bytes, std::uint8_t size) {
  std::size_t value = 0;
  for (std::uint8_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return value;
}

bool validHeader(std::uint8_t header) {
  const std::uint8_t type = header & kNalTypeMask;
  return (header & kForbiddenBit) == 0 && type >= 1 && type <= kLastNalType;
}

bool opensWithStartCode(const std::uint8_t* payload, std::size_t visible) {
  if (visible >= kShortStartCodeSize && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) return true;
  return visible >= sizeof kAnnexBStartCode && payload[0] == 0 && payload[1] == 0 && payload[2] == 0 &&
         payload[3] == 1;
}

}  // namespace

bool tiledByNalLengths(const std::uint8_t* payload, std::size_t length, std::uint8_t lengthSize) {
  if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4) return false;
  std::size_t at = 0;
  while (at < length) {
    if (length - at <= lengthSize) return false;
    const std::size_t unit = bigEndianLength(payload + at, lengthSize);
    at += lengthSize;
    if (unit == 0 || unit > length - at || !validHeader(payload[at])) return false;
    at += unit;
  }
  return length != 0;
}

bool lengthPrefixedDespiteStartCode(const std::uint8_t* payload, std::size_t length, std::uint8_t lengthSize) {
  return length > kShortStartCodeSize && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
         tiledByNalLengths(payload, length, lengthSize);
}

bool opensWithNalLength(const std::uint8_t* payload, std::size_t visible, std::size_t length) {
  if (visible <= kNalLengthSize || opensWithStartCode(payload, visible)) return false;
  const std::size_t unit = bigEndianLength(payload, kNalLengthSize);
  return unit > 0 && unit <= length - kNalLengthSize && validHeader(payload[kNalLengthSize]);
}

bool lengthPrefixedToAnnexB(const std::uint8_t* payload, std::size_t length, std::uint8_t lengthSize,
                            std::vector<std::uint8_t>& out) {
  if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4) return false;
  std::size_t at = 0;
  while (at + lengthSize <= length) {
    std::size_t unit = bigEndianLength(payload + at, lengthSize);
    at += lengthSize;
    if (unit > length - at) unit = length - at;
    if (unit == 0) continue;
    out.insert(out.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    out.insert(out.end(), payload + at, payload + at + unit);
    at += unit;
  }
  return true;
}

AnnexBPayload::AnnexBPayload(const std::uint8_t* payload, std::size_t length) : payload_(payload), length_(length) {
  // Judged by the first unit's length and header alone, not by whether that
  // unit ends within these bytes: the first bytes of a payload then read as
  // all of them do (a cut chunk's first unit may end past the cut).
  if (!opensWithNalLength(payload, length, kUnboundedPayload)) return;
  bytes_.reserve(length);
  converted_ = lengthPrefixedToAnnexB(payload, length, kNalLengthSize, bytes_);
}
