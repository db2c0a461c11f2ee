// SPDX-License-Identifier: GPL-2.0-or-later
// H.264 NAL units in the form MP4 carries them and AVC1-tagged AVI files
// keep: each unit behind its length, big-endian, in 1, 2 or 4 bytes (the
// size the stream's avcC record states), and no start codes. The rest of the
// program reads and writes the Annex B form; this turns one into the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The length size a payload in this form carries when nothing states it:
// the one every current writer uses, and the one whose Annex B form has the
// same size (a four-byte start code in place of each length).
constexpr std::uint8_t kNalLengthSize = 4;

// Whether `payload` (the whole of a chunk of `length` bytes, or its first
// `visible` bytes) opens with a four-byte length: not a start code, a
// length above 0 that fits the chunk, and a NAL header byte that is valid
// (forbidden bit clear, a defined unit type).
bool opensWithNalLength(const std::uint8_t* payload, std::size_t visible, std::size_t length);

// Whether `lengthSize`-byte lengths tile the `length` bytes of `payload`
// exactly, each unit above 0 bytes with a valid NAL header.
bool tiledByNalLengths(const std::uint8_t* payload, std::size_t length, std::uint8_t lengthSize);

// A four-byte length of 256 to 511 reads as a three-byte start code
// (00 00 01 xx). Where the form is stated (an index's avcC) a payload
// that opens so is length-prefixed all the same when its lengths tile it;
// where the bytes alone decide, their first bytes do, and it reads as a
// start code. (A length of 1 reads as a four-byte start code; it is taken
// as one: no sample opens with a unit of one byte.)
bool lengthPrefixedDespiteStartCode(const std::uint8_t* payload, std::size_t length, std::uint8_t lengthSize);

// Appends the Annex B form of a payload whose units carry `lengthSize`-byte
// lengths: each length becomes a four-byte start code. A length that
// reaches past the payload's end leaves the rest as one unit, cut there; a
// length of 0 is passed over. False when `lengthSize` is not 1, 2 or 4.
bool lengthPrefixedToAnnexB(const std::uint8_t* payload, std::size_t length, std::uint8_t lengthSize,
                            std::vector<std::uint8_t>& out);

// A `length` for opensWithNalLength that lets a first unit of any size fit.
constexpr std::size_t kUnboundedPayload = ~std::size_t{0};

// A payload in Annex B form for the readers: the bytes as they are when they
// are in that form, else (when they open with a four-byte length, whatever
// its unit's size) their conversion, held here.
class AnnexBPayload {
 public:
  AnnexBPayload(const std::uint8_t* payload, std::size_t length);
  const std::uint8_t* data() const { return converted_ ? bytes_.data() : payload_; }
  std::size_t size() const { return converted_ ? bytes_.size() : length_; }
  // The payload was length-prefixed: its parameter sets travel apart from it.
  bool converted() const { return converted_; }

 private:
  const std::uint8_t* payload_;
  std::size_t length_;
  bool converted_ = false;
  std::vector<std::uint8_t> bytes_;
};
