// SPDX-License-Identifier: GPL-2.0-or-later
// H.264 NAL units as AVI carries them: the Annex B byte stream, each unit
// behind a start code 00 00 01 (or 00 00 00 01), its first byte the NAL
// header (forbidden bit, nal_ref_idc, nal_unit_type).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// nal_unit_type values (H.264 table 7-1).
constexpr std::uint8_t kNalSlice = 1;            // coded slice of a non-IDR picture
constexpr std::uint8_t kNalSlicePartitionA = 2;  // partitions A to C: 2, 3, 4
constexpr std::uint8_t kNalSlicePartitionC = 4;
constexpr std::uint8_t kNalSliceIdr = 5;         // coded slice of an IDR picture
constexpr std::uint8_t kNalSei = 6;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;
constexpr std::uint8_t kNalTypeMask = 0x1F;

constexpr std::uint8_t kAnnexBStartCode[4] = {0x00, 0x00, 0x00, 0x01};
constexpr std::size_t kShortStartCodeSize = 3;

// Index of the first start code (00 00 01) at or after `from` that lies
// wholly below `limit`, or `limit` when there is none.
std::size_t findStartCode(const std::uint8_t* bytes, std::size_t from, std::size_t limit);
// Index of the NAL header after that start code, or `limit` when there is
// none or no header byte follows it below `limit`.
std::size_t findNalHeader(const std::uint8_t* bytes, std::size_t from, std::size_t limit);

// One unit: its bytes from the NAL header on, up to the next start code.
struct NalUnit {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::uint8_t type() const { return bytes[0] & kNalTypeMask; }
};

// Walks the units of a payload in order.
class NalWalker {
 public:
  NalWalker(const std::uint8_t* payload, std::size_t length)
      : payload_(payload), length_(length), next_(findNalHeader(payload, 0, length)) {}
  // The next unit; false when there is none.
  bool next(NalUnit& unit);

 private:
  const std::uint8_t* payload_;
  std::size_t length_;
  std::size_t next_;
};

// The RBSP of a unit's payload (the bytes after the NAL header) without its
// emulation prevention bytes (00 00 03), at most `maxBytes` of it.
std::vector<std::uint8_t> nalPayloadRbsp(const NalUnit& unit, std::size_t maxBytes);
// Appends a unit to `out`: its NAL header byte, then `rbsp` with emulation
// prevention bytes put in where three bytes would read 00 00 0x (x up to 3),
// and after a final zero byte.
void appendNalUnit(std::uint8_t header, const std::vector<std::uint8_t>& rbsp, std::vector<std::uint8_t>& out);
