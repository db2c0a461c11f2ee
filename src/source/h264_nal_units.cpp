// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/h264_nal_units.h"

namespace {

constexpr std::uint8_t kEmulationPrevention = 0x03;
// Bytes after two zeros that an emulation prevention byte must precede.
constexpr std::uint8_t kMaxEscapedByte = 0x03;

}  // namespace

std::size_t findStartCode(const std::uint8_t* bytes, std::size_t from, std::size_t limit) {
  for (std::size_t i = from; i + kShortStartCodeSize <= limit; ++i) {
    if (bytes[i + 2] > 1) {
      i += 2;  // no start code can begin at i, i+1 or i+2 here
      continue;
    }
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
  }
  return limit;
}

std::size_t findNalHeader(const std::uint8_t* bytes, std::size_t from, std::size_t limit) {
  const std::size_t code = findStartCode(bytes, from, limit);
  return code + kShortStartCodeSize < limit ? code + kShortStartCodeSize : limit;
}

bool NalWalker::next(NalUnit& unit) {
  if (next_ >= length_) return false;
  const std::size_t start = next_;
  // The next start code ends this unit, even when no header byte follows
  // it; the zero byte of a four-byte one and trailing zeros are not part of
  // the unit either.
  const std::size_t code = findStartCode(payload_, start, length_);
  std::size_t end = code;
  while (end > start + 1 && payload_[end - 1] == 0) --end;
  unit.bytes = payload_ + start;
  unit.length = end - start;
  next_ = code == length_ ? length_ : code + kShortStartCodeSize;
  return true;
}

std::vector<std::uint8_t> nalPayloadRbsp(const NalUnit& unit, std::size_t maxBytes) {
  std::vector<std::uint8_t> rbsp;
  int zeros = 0;
  for (std::size_t i = 1; i < unit.length && rbsp.size() < maxBytes; ++i) {
    const std::uint8_t byte = unit.bytes[i];
    if (zeros >= 2 && byte == kEmulationPrevention) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    rbsp.push_back(byte);
  }
  return rbsp;
}

void appendNalUnit(std::uint8_t header, const std::vector<std::uint8_t>& rbsp, std::vector<std::uint8_t>& out) {
  out.push_back(header);
  int zeros = 0;
  for (const std::uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= kMaxEscapedByte) {
      out.push_back(kEmulationPrevention);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  if (zeros > 0) out.push_back(kEmulationPrevention);
}
