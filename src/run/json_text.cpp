// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/json_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `p` (of `left` bytes),
// 0 when none starts there (overlong forms, surrogates and code points past
// U+10FFFF are not well formed).
std::size_t utf8Length(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  std::size_t length = 0;
  std::uint32_t low = 0;
  std::uint32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    low = 0x80;
    code = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    low = 0x800;
    code = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    low = 0x10000;
    code = b & 0x07u;
  } else {
    return 0;
  }
  // Tested before the loop, so a sequence cut off by the end of the text gives 0 and no byte past
  // `left` is read.
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  // The lead byte and the continuation bits do not settle it: E0 80 80 decodes to 0, below its
  // `low` of 0x800, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void appendEscape(std::string& out, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", byte);
  out += escape;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char b = bytes[i];
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
    } else if (b == '\n') {
      out += "\\n";
      ++i;
    } else if (b == '\r') {
      out += "\\r";
      ++i;
    } else if (b == '\t') {
      out += "\\t";
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      appendEscape(out, b);
      ++i;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (const std::size_t length = utf8Length(bytes + i, size - i)) {
      out.append(text, i, length);
      i += length;
    } else {
      appendEscape(out, b);
      ++i;
    }
  }
  return out + "\"";
}
