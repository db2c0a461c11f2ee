// SPDX-License-Identifier: GPL-2.0-or-later
// EBML, the binary form Matroska and WebM are written in: every element is
// a variable-length ID, a variable-length size and that many bytes of body.
// A variable-length integer tells its own length by the leading zero bits
// of its first byte (1xxxxxxx: one byte, 01xxxxxx xxxxxxxx: two, up to
// eight); an ID keeps that length marker, a size drops it, and a size whose
// value bits are all ones is unknown (the element runs until something that
// cannot be its child). Every read here is checked against the span's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

constexpr std::size_t kMaxVintLength = 8;
// Matroska's IDs are one to four bytes long (its EBMLMaxIDLength).
constexpr std::size_t kMaxIdLength = 4;
// The longest element header: a four-byte ID and an eight-byte size.
constexpr std::size_t kMaxElementHeaderSize = kMaxIdLength + kMaxVintLength;

// A variable-length integer as read: `length` 0 when none stands there (a
// first byte of 0, or bytes that do not fit).
struct Vint {
  std::uint64_t value = 0;
  std::size_t length = 0;
  bool allOnes = false;  // every value bit set: an unknown size, or a reserved ID
  bool valid() const { return length != 0; }
};

// A span of bytes read big-endian; nothing is read outside it.
class EbmlBytes {
 public:
  EbmlBytes() = default;
  EbmlBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether `count` bytes at `at` lie inside the span.
  bool has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }
  std::uint8_t byteAt(std::size_t at) const { return at < size_ ? data_[at] : 0; }

  // A variable-length integer at `at`, its length marker dropped.
  Vint vintAt(std::size_t at) const;
  // An element ID at `at`, its length marker kept (as IDs are written and
  // named); invalid when longer than four bytes or all ones.
  Vint idAt(std::size_t at) const;
  // A signed variable-length integer (EBML lacing's size differences): the
  // value less half its range.
  std::optional<std::int64_t> signedVintAt(std::size_t at, std::size_t& length) const;

  // Element bodies of `count` bytes at `at`. Integers take 0 to 8 bytes (0
  // bytes read as 0), floats 0, 4 or 8; a string ends at its first zero byte.
  std::optional<std::uint64_t> unsignedAt(std::size_t at, std::size_t count) const;
  std::optional<std::int64_t> signedAt(std::size_t at, std::size_t count) const;
  std::optional<double> floatAt(std::size_t at, std::size_t count) const;
  std::optional<std::string> stringAt(std::size_t at, std::size_t count) const;
  // The `count` bytes at `at`, or nothing when they do not fit.
  std::optional<EbmlBytes> sub(std::size_t at, std::size_t count) const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// An element's header read at `at`: its ID, where its body starts and how
// long it is. `sizeUnknown` when the size says so (then `size` is 0).
struct EbmlElement {
  std::uint32_t id = 0;
  std::uint64_t offset = 0;  // where its ID begins, in the coordinates it was read in
  std::size_t headerSize = 0;
  std::uint64_t size = 0;
  bool sizeUnknown = false;

  std::uint64_t bodyOffset() const { return offset + headerSize; }
  std::uint64_t end() const { return bodyOffset() + size; }
};

// The header at `at` of `bytes`, whose first byte stands at `base` in the
// coordinates of the result; nothing when its ID or size do not read.
std::optional<EbmlElement> readElementHeader(const EbmlBytes& bytes, std::size_t at, std::uint64_t base = 0);

// Walks the children of a master element's body one by one, each by its
// size. A child that does not read, has an unknown size or runs past the
// body ends the walk and marks it broken.
class EbmlChildren {
 public:
  explicit EbmlChildren(const EbmlBytes& body) : body_(body) {}
  // The next child, or nothing at the body's end or where the walk broke.
  std::optional<EbmlElement> next();
  // The body of a child that `next` gave.
  EbmlBytes bodyOf(const EbmlElement& child) const;
  bool broken() const { return broken_; }

 private:
  EbmlBytes body_;
  std::size_t at_ = 0;
  bool broken_ = false;
};

// Calls `onChild(id, body)` for each child of a master element's body in
// turn; false when a call says so or the body does not walk to its end.
template <typename OnChild>
bool walkChildren(const EbmlBytes& body, OnChild onChild) {
  EbmlChildren children(body);
  while (const std::optional<EbmlElement> child = children.next()) {
    if (!onChild(child->id, children.bodyOf(*child))) return false;
  }
  return !children.broken();
}
