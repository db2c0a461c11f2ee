// SPDX-License-Identifier: GPL-2.0-or-later
// Builds bit-packed headers for tests: fields written most significant bit
// first, the last byte padded with zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/chunk_fixture.h"

class BitWriter {
 public:
  BitWriter& put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  // Exp-Golomb codes ue(v) and se(v), as H.264 writes them.
  BitWriter& ue(std::uint32_t value) {
    const std::uint64_t code = std::uint64_t{value} + 1;
    unsigned bits = 0;
    while ((code >> bits) > 1) ++bits;
    put(0, bits);
    for (unsigned i = bits + 1; i-- > 0;) put(static_cast<std::uint32_t>((code >> i) & 1u), 1);
    return *this;
  }
  BitWriter& se(std::int32_t value) {
    return ue(value > 0 ? 2 * static_cast<std::uint32_t>(value) - 1 : 2 * static_cast<std::uint32_t>(-value));
  }
  // The RBSP stop bit and the zeros to the byte's end.
  BitWriter& trailing() {
    put(1, 1);
    while (used_ % 8 != 0) put(0, 1);
    return *this;
  }
  // cabac_alignment_one_bit: ones to the byte's end.
  BitWriter& alignWithOnes() {
    while (used_ % 8 != 0) put(1, 1);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};
