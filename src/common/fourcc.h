// SPDX-License-Identifier: GPL-2.0-or-later
// Four-character codes: tags and codec names held as one 32-bit value whose
// bytes, least significant first, are the four letters in order. Codes are
// compared as whole values, so every comparison is exact and case-sensitive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

using fourcc = std::uint32_t;

constexpr fourcc makeFourcc(char a, char b, char c, char d) {
  return static_cast<fourcc>(static_cast<unsigned char>(a)) |
         static_cast<fourcc>(static_cast<unsigned char>(b)) << 8 |
         static_cast<fourcc>(static_cast<unsigned char>(c)) << 16 |
         static_cast<fourcc>(static_cast<unsigned char>(d)) << 24;
}

constexpr fourcc makeFourcc(const char (&text)[5]) {
  return makeFourcc(text[0], text[1], text[2], text[3]);
}

// The four letters of a code, in order (for messages and tests).
inline std::string fourccText(fourcc code) {
  std::string text(4, '\0');
  for (int i = 0; i < 4; ++i) {
    text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  }
  return text;
}

// A code for messages: its letters when all are printable, else hex.
inline std::string fourccLabel(fourcc code) {
  const std::string text = fourccText(code);
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) {
      char hex[11];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
      return hex;
    }
  }
  return text;
}

constexpr fourcc kCodecNull = makeFourcc("null");
