// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/mpeg4_vop_header.h"

#include "source/bit_reader.h"
#include "source/mpeg4_start_codes.h"
#include "source/mpeg4_vol_header.h"

namespace {

// Reads the time fields of MPEG-4 VOP headers straight from chunk bytes. Both finders scan for
// start codes and hand one VOP to parseMpeg4VopTime, which reads the fields in bit order and
// stores them only after the checks have passed. If the chosen VOP does not parse, the search
// fails and no other is tried.
constexpr unsigned kCodingTypeBits = 2;

}  // namespace

bool parseMpeg4VopTime(const std::uint8_t* bytes, std::size_t length, std::uint32_t resolution, Mpeg4VopTime& vop) {
  if (resolution == 0 || length < kStartCodeSize || !isStartCodeAt(bytes) || bytes[3] != kVop) return false;
  BitReader bits(bytes + kStartCodeSize, length - kStartCodeSize);
  const auto codingType = static_cast<std::uint8_t>(bits.read(kCodingTypeBits));
  std::uint32_t moduloSeconds = 0;
  while (bits.ok() && bits.readFlag()) {
    if (++moduloSeconds > kMaxModuloSeconds) return false;
  }
  bits.expectMarker();
  const std::uint32_t increment = bits.read(mpeg4TimeIncrementBits(resolution));
  bits.expectMarker();
  // The field's width is in whole bits, so it can hold values past the range: at 25 ticks a
  // second, 5 bits reach 31.
  if (!bits.ok() || increment >= resolution) return false;
  // vop_coded, taken as 1 when the bytes end before it.
  const bool coded = bits.readFlag() || !bits.ok();
  vop.coded = coded;
  vop.codingType = codingType;
  vop.moduloSeconds = moduloSeconds;
  vop.increment = increment;
  return true;
}

bool findMpeg4VopTime(const std::uint8_t* payload, std::size_t length, std::uint32_t resolution, Mpeg4VopTime& vop) {
  bool afterGroup = false;
  for (std::size_t i = 0; i + kStartCodeSize <= length; ++i) {
    if (!isStartCodeAt(payload + i)) continue;
    const std::uint8_t code = payload[i + 3];
    if (code == kGroupOfVops) afterGroup = true;
    if (code != kVop) continue;
    if (!parseMpeg4VopTime(payload + i, length - i, resolution, vop)) return false;
    vop.afterGroup = afterGroup;
    return true;
  }
  return false;
}

bool findLastMpeg4VopTime(const std::uint8_t* payload, std::size_t length, std::uint32_t resolution, Mpeg4VopTime& vop) {
  // Starts at the last offset where a start code fits: 10 bytes give i = 7, tested first as 6. A
  // shorter payload skips the loop.
  for (std::size_t i = length >= kStartCodeSize ? length - kStartCodeSize + 1 : 0; i-- > 0;) {
    if (isStartCodeAt(payload + i) && payload[i + 3] == kVop) return parseMpeg4VopTime(payload + i, length - i, resolution, vop);
  }
  return false;
}
