// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers every test shares: byte blocks, little-endian fields read
// and written through the program's own ByteCodec, tags, and text search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_codec.h"

using Bytes = std::vector<std::uint8_t>;

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 32-bit little-endian field; throws past the end of the bytes.
inline std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::out_of_range("le32 past the end of the bytes");
  return ByteCodec().decode(bytes.data() + at);
}

inline void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  if (at + 4 > bytes.size()) throw std::out_of_range("putLe32 past the end of the bytes");
  ByteCodec().encodeInto(value, bytes.data() + at);
}

// A 1-, 2- or 4-byte little-endian value at `offset` (0 past the end, so
// that a short file fails the comparison rather than the test program).
inline std::uint32_t littleEndianAt(const Bytes& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    const std::size_t at = offset + static_cast<std::size_t>(i);
    value = value << 8 | (at < bytes.size() ? bytes[at] : 0u);
  }
  return value;
}

// The four letters at `offset` (fewer at the end of the bytes).
inline std::string tagAt(const Bytes& bytes, std::size_t offset) {
  std::string tag;
  for (std::size_t i = offset; i < offset + 4 && i < bytes.size(); ++i) tag += static_cast<char>(bytes[i]);
  return tag;
}
