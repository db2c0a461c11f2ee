// SPDX-License-Identifier: GPL-2.0-or-later
// A movable window of the input for readers that walk front to back and
// read whole elements, some larger than the input's own read buffer: a
// request the window holds is served from it, any other refills it from
// the offset asked for on. A peek (a few bytes, to judge an element) that
// the window does not hold is read on its own and leaves the window where
// it is, so that judging what stands far ahead costs no refill.
#pragma once

#include <cstdint>

#include "container/matroska/ebml_bytes.h"
#include "source/input_file.h"

// Bytes a refill reads at least.
constexpr std::uint32_t kFileWindowSize = 4u << 20;
// The most a peek reads.
constexpr std::uint32_t kMaxPeek = 4096;

class FileWindow {
 public:
  explicit FileWindow(const InputFile& input) : input_(input) {}

  std::uint64_t size() const { return input_.size(); }
  // Up to `count` bytes at `offset`, fewer where the input ends (or a read
  // fails); valid until the next call.
  EbmlBytes at(std::uint64_t offset, std::uint32_t count);
  // Up to `count` bytes (at most kMaxPeek) at `offset`, as `at` gives
  // them; valid until the next call.
  EbmlBytes peek(std::uint64_t offset, std::uint32_t count);

 private:
  const InputFile& input_;
  // The window, and whether it holds `count` bytes at `offset` (fewer at the end of the input).
  bool holds(std::uint64_t offset, std::uint64_t count) const;
  EbmlBytes held(std::uint64_t offset, std::uint64_t count) const;

  ReadBlock block_;
  std::uint64_t start_ = 0;
  ReadBlock peeked_;
};
