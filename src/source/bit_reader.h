// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a byte block bit by bit, most significant bit first, as MPEG
// headers are written. Every read is checked against the block's end: a read
// past it yields 0 and marks the reader failed for good, so a parser may
// read a whole header and ask once at the end whether all of it was there.
#pragma once

#include <cstddef>
#include <cstdint>

class BitReader {
 public:
  BitReader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), bits_(std::uint64_t{length} * 8) {}

  // The next `count` bits (0 to 32) as a number; 0 once failed.
  std::uint32_t read(unsigned count) {
    if (failed_ || count > kMaxReadBits || bits_ - position_ < count) {
      failed_ = true;
      return 0;
    }
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++position_) {
      const std::uint8_t byte = bytes_[position_ / 8];
      value = value << 1 | ((byte >> (7 - position_ % 8)) & 1u);
    }
    return value;
  }

  bool readFlag() { return read(1) != 0; }

  // A marker bit must be 1; a 0 marks the reader failed as well.
  void expectMarker() {
    if (read(1) != 1) failed_ = true;
  }

  bool ok() const { return !failed_; }
  std::uint64_t bitPosition() const { return position_; }

 private:
  static constexpr unsigned kMaxReadBits = 32;

  const std::uint8_t* bytes_;
  std::uint64_t bits_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};
