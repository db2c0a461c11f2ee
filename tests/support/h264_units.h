// SPDX-License-Identifier: GPL-2.0-or-later
// H.264 NAL units for tests: an RBSP escaped and put behind a start code,
// and the few units a keyframe test needs.
#pragma once

#include <cstdint>

#include "support/bit_writer.h"
#include "support/chunk_fixture.h"

// A four-byte start code, the NAL header (nal_ref_idc 3 unless 0 is asked
// for), then `rbsp` with emulation prevention bytes put in.
inline Bytes nalUnit(std::uint8_t type, const Bytes& rbsp, std::uint8_t refIdc = 3) {
  Bytes unit = {0, 0, 0, 1, static_cast<std::uint8_t>(refIdc << 5 | type)};
  int zeros = 0;
  for (const std::uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      unit.push_back(3);
      zeros = 0;
    }
    unit.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return unit;
}

// A slice header's first fields: first_mb_in_slice 0 and slice_type, then
// filler bits.
inline Bytes sliceRbsp(std::uint32_t sliceType) {
  BitWriter w;
  w.ue(0).ue(sliceType).ue(0).put(0x5A5A5A, 24).trailing();
  return w.bytes();
}

// An SEI whose one message is of `payloadType`, with `size` bytes 0x11.
inline Bytes seiRbsp(std::uint32_t payloadType, std::uint32_t size) {
  Bytes rbsp;
  for (; payloadType >= 255; payloadType -= 255) rbsp.push_back(0xFF);
  rbsp.push_back(static_cast<std::uint8_t>(payloadType));
  for (std::uint32_t left = size; left >= 255; left -= 255) rbsp.push_back(0xFF);
  rbsp.push_back(static_cast<std::uint8_t>(size % 255));
  rbsp.insert(rbsp.end(), size, 0x11);
  rbsp.push_back(0x80);
  return rbsp;
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Units made by nalUnit, each behind a four-byte big-endian length in place
// of its start code, as AVC1 files carry them.
inline Bytes lengthPrefixed(std::initializer_list<Bytes> units) {
  Bytes all;
  for (const Bytes& unit : units) {
    const std::size_t length = unit.size() - 4;
    for (int shift = 24; shift >= 0; shift -= 8) all.push_back(static_cast<std::uint8_t>(length >> shift));
    all.insert(all.end(), unit.begin() + 4, unit.end());
  }
  return all;
}
