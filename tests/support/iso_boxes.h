// SPDX-License-Identifier: GPL-2.0-or-later
// ISO media boxes built in memory, big-endian as the files hold them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "support/test_bytes.h"

inline void putBe(Bytes& out, std::uint64_t value, int bytes) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

inline Bytes be32(std::uint32_t value) {
  Bytes out;
  putBe(out, value, 4);
  return out;
}

// Bytes joined in order.
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A box of `type` around `body`, with a 32-bit size.
inline Bytes box(const std::string& type, const Bytes& body) {
  Bytes out;
  out.reserve(8 + body.size());
  putBe(out, 8 + body.size(), 4);
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The same with size 1 and a 64-bit size after the type.
inline Bytes largeBox(const std::string& type, const Bytes& body) {
  Bytes out;
  putBe(out, 1, 4);
  out.insert(out.end(), type.begin(), type.end());
  putBe(out, 16 + body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A full box: version and flags, then the 32-bit fields given.
inline Bytes fullBox(const std::string& type, std::initializer_list<std::uint32_t> fields, std::uint8_t version = 0) {
  Bytes body = {version, 0, 0, 0};
  for (const std::uint32_t f : fields) putBe(body, f, 4);
  return box(type, body);
}
