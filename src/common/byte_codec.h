// SPDX-License-Identifier: GPL-2.0-or-later
// The one little-endian helper: every 32-bit size and offset field that the
// program reads from the input or writes to the output passes through it.
#pragma once

#include <array>
#include <cstdint>

class ByteCodec {
 public:
  // Byte i holds bits 8i..8i+7 of the two's-complement value, least
  // significant first: -1 gives FF FF FF FF, 0x12345678 gives 78 56 34 12.
  std::array<std::uint8_t, 4> encode(std::int32_t value) const {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  }

  // b0 + b1*2^8 + b2*2^16 + b3*2^24, unsigned.
  std::uint32_t decode(const std::uint8_t* bytes) const {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }

  // Writes the encoded value into four bytes of a caller's block.
  void encodeInto(std::uint32_t value, std::uint8_t* out) const {
    const auto bytes = encode(static_cast<std::int32_t>(value));
    for (int i = 0; i < 4; ++i) out[i] = bytes[i];
  }

  // The 16-bit fields (WAVEFORMATEX and the like): b0 + b1*2^8, and back.
  std::uint16_t decode16(const std::uint8_t* bytes) const {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  }
  void encode16Into(std::uint16_t value, std::uint8_t* out) const {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
  }
};

// The process-wide instance, alive from before main until exit.
const ByteCodec& byteCodec();
