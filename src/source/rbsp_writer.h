// SPDX-License-Identifier: GPL-2.0-or-later
// Writes bits most significant first into a byte block, as MPEG headers are
// written: the counterpart of the bit reader, for headers rewritten in
// place of the ones read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RbspWriter {
 public:
  // The low `count` bits of `value` (0 to 32).
  void put(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) putBit((value >> i) & 1u);
  }
  // Bits `from` up to `to` of `bytes`, which the caller has checked hold them.
  void copy(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to) {
    std::uint64_t at = from;
    for (; at < to && at % 8 != 0; ++at) putBit((bytes[at / 8] >> (7 - at % 8)) & 1u);
    if (position_ % 8 == 0) {
      // Whole bytes onto a whole byte: no shift.
      for (; at + 8 <= to; at += 8) {
        bytes_.push_back(bytes[at / 8]);
        position_ += 8;
      }
    }
    for (; at < to; ++at) putBit((bytes[at / 8] >> (7 - at % 8)) & 1u);
  }
  void putBit(std::uint32_t bit) {
    if (position_ % 8 == 0) bytes_.push_back(0);
    if (bit != 0) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (position_ % 8));
    ++position_;
  }
  bool byteAligned() const { return position_ % 8 == 0; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};
