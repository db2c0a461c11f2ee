// SPDX-License-Identifier: GPL-2.0-or-later
// Exp-Golomb codes (H.264 9.1) on top of the bit reader: ue(v) and se(v),
// each read checked against the bytes and against the largest value its
// field may take. A failed read marks the reader failed for good, as a read
// past the end does, so a parser reads a whole structure and asks once.
#pragma once

#include <cstdint>

#include "source/bit_reader.h"

class ExpGolombReader {
 public:
  ExpGolombReader(const std::uint8_t* bytes, std::size_t length) : bits_(bytes, length) {}

  std::uint32_t bits(unsigned count) { return bits_.read(count); }
  bool flag() { return bits_.readFlag(); }

  // ue(v) no larger than `max`; 0 and failed otherwise.
  std::uint32_t ue(std::uint32_t max) {
    unsigned leadingZeros = 0;
    while (bits_.ok() && bits_.read(1) == 0) {
      if (++leadingZeros > kMaxLeadingZeros) {
        failed_ = true;
        return 0;
      }
    }
    if (!bits_.ok()) return 0;
    const std::uint64_t value = (std::uint64_t{1} << leadingZeros) - 1 + bits_.read(leadingZeros);
    if (!bits_.ok() || value > max) {
      failed_ = true;
      return 0;
    }
    return static_cast<std::uint32_t>(value);
  }

  // se(v) within -limit..limit; 0 and failed otherwise.
  std::int32_t se(std::int32_t limit) {
    const std::uint32_t code = ue(2 * static_cast<std::uint32_t>(limit));
    const auto magnitude = static_cast<std::int32_t>((code + 1) / 2);
    return (code & 1u) != 0 ? magnitude : -magnitude;
  }

  bool ok() const { return !failed_ && bits_.ok(); }
  std::uint64_t bitPosition() const { return bits_.bitPosition(); }

 private:
  // ue(v) codes of 32-bit fields have at most 31 leading zeros.
  static constexpr unsigned kMaxLeadingZeros = 31;

  BitReader bits_;
  bool failed_ = false;
};
