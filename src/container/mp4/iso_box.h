// SPDX-License-Identifier: GPL-2.0-or-later
// ISO base media boxes (MP4, MOV): a box is a 32-bit big-endian size and a
// four-letter type, the size 1 meaning a 64-bit size follows, the size 0
// meaning the box runs to the end of its parent (the file, for a top-level
// mdat). A "uuid" box carries 16 bytes of its own type after the header.
// Children are found by walking their parent's body box by box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/fourcc.h"

// Bytes read big-endian, every read checked against the span's end: a read
// that does not fit gives 0 and marks the span failed, so that a structure
// can be read whole and asked once whether all of it was there.
class IsoBytes {
 public:
  IsoBytes() = default;
  IsoBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether `count` bytes at `at` lie inside the span.
  bool has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }

  std::uint8_t u8(std::size_t at) const;
  std::uint16_t u16(std::size_t at) const;
  std::uint32_t u24(std::size_t at) const;
  std::uint32_t u32(std::size_t at) const;
  std::uint64_t u64(std::size_t at) const;
  // Four letters as they stand in the file.
  fourcc tag(std::size_t at) const;
  // The `count` bytes at `at`; an empty span, marking this one failed, when
  // they do not fit.
  IsoBytes sub(std::size_t at, std::size_t count) const;
  // The bytes from `at` to the end; empty (and not failed) when there are none.
  IsoBytes from(std::size_t at) const { return at < size_ ? IsoBytes(data_ + at, size_ - at) : IsoBytes(); }

  bool failed() const { return failed_; }

 private:
  bool fits(std::size_t at, std::size_t count) const;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  mutable bool failed_ = false;
};

// The header of a 32-bit size and a type; a 64-bit size follows when the
// 32-bit one is 1, and a "uuid" box's own type after that.
constexpr std::size_t kBoxHeaderSize = 8;
constexpr std::size_t kLargeSizeSize = 8;
constexpr std::size_t kUserTypeSize = 16;
constexpr std::uint32_t kSizeIsLarge = 1;
constexpr std::uint32_t kSizeToEnd = 0;
// The longest header: 8 bytes, a 64-bit size and a "uuid" type.
constexpr std::size_t kMaxBoxHeaderSize = kBoxHeaderSize + kLargeSizeSize + kUserTypeSize;

constexpr fourcc kUuidBox = makeFourcc("uuid");

struct IsoBox {
  fourcc type = 0;
  std::uint64_t offset = 0;      // where its header begins, from its parent's start (or the file's)
  std::uint64_t headerSize = 0;  // 8, 16, or more for a "uuid" box
  std::uint64_t size = 0;        // the whole box, header included
  bool toEnd = false;            // it stated size 0

  std::uint64_t bodyOffset() const { return offset + headerSize; }
  std::uint64_t bodySize() const { return size - headerSize; }
  std::uint64_t end() const { return offset + size; }
};

// Reads the header of a box at `at` whose parent ends at `end`, from the
// `available` bytes at `header`. False when the header does not fit, or the
// size is smaller than the header or reaches past `end`; a size 0 box ends
// at `end`.
bool readBoxHeader(const std::uint8_t* header, std::size_t available, std::uint64_t at, std::uint64_t end,
                   IsoBox& box);

// The boxes of a body in memory, one after the other. The walk stops at the
// end of the body, or at a header that does not read (then `sound()` is
// false: the body is damaged from there on).
class BoxWalk {
 public:
  explicit BoxWalk(IsoBytes body) : body_(body) {}
  bool next(IsoBox& box);
  // The body of a box the walk gave.
  IsoBytes bodyOf(const IsoBox& box) const;
  bool sound() const { return sound_; }

 private:
  IsoBytes body_;
  std::uint64_t at_ = 0;
  bool sound_ = true;
};

// The body of the first child of `parent` of type `type`; false when there
// is none before the walk ends.
bool findChild(IsoBytes parent, fourcc type, IsoBytes& child);

// A child path such as {"mdia", "minf", "stbl"}: each found in the last.
bool findPath(IsoBytes parent, std::initializer_list<fourcc> path, IsoBytes& found);

// Full boxes open with a version byte and 24 bits of flags.
constexpr std::size_t kFullBoxHeaderSize = 4;
