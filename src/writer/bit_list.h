// SPDX-License-Identifier: GPL-2.0-or-later
// A list of bits that grows in fixed blocks: adding never copies the bits
// already there, so the memory it takes is the bits' own (plus at most one
// block), never twice that while a larger copy is made, as a growing
// std::vector<bool> does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class BitList {
 public:
  void push_back(bool bit) {
    const std::uint64_t word = size_ / kWordBits;
    if (size_ % kBlockBits == 0) blocks_.push_back(std::make_unique<std::uint64_t[]>(kBlockWords));  // zeroed
    if (bit) blocks_.back()[word % kBlockWords] |= std::uint64_t{1} << (size_ % kWordBits);
    ++size_;
  }
  bool operator[](std::uint64_t i) const {
    return (blocks_[i / kBlockBits][i / kWordBits % kBlockWords] >> (i % kWordBits) & 1u) != 0;
  }
  std::uint64_t size() const { return size_; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::uint64_t kWordBits = 64;
  static constexpr std::uint64_t kBlockWords = 1u << 14;  // 128 KiB a block
  static constexpr std::uint64_t kBlockBits = kBlockWords * kWordBits;

  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::uint64_t size_ = 0;
};
