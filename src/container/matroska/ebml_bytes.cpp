// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/ebml_bytes.h"

#include <cstring>

namespace {

// The length a variable-length integer's first byte announces (0 for a
// first byte of 0, which would announce more than eight bytes).
std::size_t vintLength(std::uint8_t first) {
  for (std::size_t length = 1; length <= kMaxVintLength; ++length) {
    // The highest set bit decides: 0x80 gives 1, 0x40 gives 2 and 0x1A (binary 00011010) gives 4.
    if ((first & (0x80u >> (length - 1))) != 0) return length;
  }
  return 0;
}

// The value bits of a variable-length integer of `length` bytes, all set.
std::uint64_t valueMask(std::size_t length) { return (std::uint64_t{1} << (7 * length)) - 1; }

}  // namespace

// Every failure returns the default Vint, whose length of 0 makes valid() false. The first byte is
// checked alone, since it must be read before the full length can be checked.
Vint EbmlBytes::vintAt(std::size_t at) const {
  Vint vint;
  if (!has(at, 1)) return vint;
  const std::size_t length = vintLength(data_[at]);
  if (length == 0 || !has(at, length)) return vint;
  std::uint64_t value = data_[at];
  for (std::size_t i = 1; i < length; ++i) value = value << 8 | data_[at + i];
  // Bytes 0x40 0x7F join to 0x407F; the two-byte mask 0x3FFF drops the marker and leaves 127.
  vint.value = value & valueMask(length);
  vint.length = length;
  vint.allOnes = vint.value == valueMask(length);
  return vint;
}

// Lets vintAt check the length and the bounds, then reads the same bytes again with the marker
// left in.
Vint EbmlBytes::idAt(std::size_t at) const {
  Vint id = vintAt(at);
  // All ones and all zeros are reserved in every length.
  if (!id.valid() || id.length > kMaxIdLength || id.allOnes || id.value == 0) return Vint{};
  std::uint64_t marked = 0;
  // The bytes 1A 45 DF A3 give 0x1A45DFA3 here, where vintAt gives 0x0A45DFA3. At most four bytes
  // are joined, so readElementHeader can narrow the result to 32 bits.
  for (std::size_t i = 0; i < id.length; ++i) marked = marked << 8 | data_[at + i];
  id.value = marked;
  return id;
}

// Sets `length` only on success, so a caller must not advance by it after an empty result.
std::optional<std::int64_t> EbmlBytes::signedVintAt(std::size_t at, std::size_t& length) const {
  const Vint vint = vintAt(at);
  if (!vint.valid()) return std::nullopt;
  length = vint.length;
  // For one byte the mask is 127 and the bias 63: 0x80 reads as -63, 0xBF as 0 and 0xFF as 64.
  const std::int64_t bias = static_cast<std::int64_t>(valueMask(vint.length) >> 1);
  return static_cast<std::int64_t>(vint.value) - bias;
}

std::optional<std::uint64_t> EbmlBytes::unsignedAt(std::size_t at, std::size_t count) const {
  // More than eight bytes would push the first ones out of the 64-bit value.
  if (count > 8 || !has(at, count)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | data_[at + i];
  return value;
}

std::optional<std::int64_t> EbmlBytes::signedAt(std::size_t at, std::size_t count) const {
  const std::optional<std::uint64_t> raw = unsignedAt(at, count);
  if (!raw) return std::nullopt;
  // Eight bytes already fill the type, and for zero bytes the shift below would have no valid
  // width.
  if (count == 0 || count == 8) return static_cast<std::int64_t>(*raw);
  const std::uint64_t sign = std::uint64_t{1} << (8 * count - 1);
  // Sign-extended from the top bit of its own width.
  return static_cast<std::int64_t>((*raw ^ sign) - sign);
}

std::optional<double> EbmlBytes::floatAt(std::size_t at, std::size_t count) const {
  if (count == 0) return has(at, 0) ? std::optional<double>(0.0) : std::nullopt;
  if (count != 4 && count != 8) return std::nullopt;
  const std::optional<std::uint64_t> raw = unsignedAt(at, count);
  if (!raw) return std::nullopt;
  if (count == 4) {
    const auto bits = static_cast<std::uint32_t>(*raw);
    float value = 0;
    // Copies the bit pattern rather than converting the number; unsignedAt has already put the
    // big-endian bytes in order.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  double value = 0;
  std::memcpy(&value, &*raw, sizeof value);
  return value;
}

std::optional<std::string> EbmlBytes::stringAt(std::size_t at, std::size_t count) const {
  if (!has(at, count)) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(data_ + at);
  std::size_t length = 0;
  while (length < count && text[length] != '\0') ++length;
  return std::string(text, length);
}

std::optional<EbmlBytes> EbmlBytes::sub(std::size_t at, std::size_t count) const {
  if (!has(at, count)) return std::nullopt;
  // Shares the parent's memory without copying, so the underlying buffer must outlive the result.
  return EbmlBytes(data_ + at, count);
}

std::optional<EbmlElement> readElementHeader(const EbmlBytes& bytes, std::size_t at, std::uint64_t base) {
  const Vint id = bytes.idAt(at);
  if (!id.valid()) return std::nullopt;
  const Vint size = bytes.vintAt(at + id.length);
  if (!size.valid()) return std::nullopt;
  EbmlElement element;
  element.id = static_cast<std::uint32_t>(id.value);
  // `at` counts within the span, while the stored offset is in the caller's coordinates;
  // bodyOffset() and end() follow the latter.
  element.offset = base + at;
  element.headerSize = id.length + size.length;
  element.sizeUnknown = size.allOnes;
  element.size = size.allOnes ? 0 : size.value;
  return element;
}

// Once broken, the walk stays ended: further calls return nothing and do not try the bad child
// again.
std::optional<EbmlElement> EbmlChildren::next() {
  if (broken_ || at_ >= body_.size()) return std::nullopt;
  // Read with a base of 0, so the child's offsets are positions in body_ and serve directly for
  // the bounds check and the next step.
  const std::optional<EbmlElement> child = readElementHeader(body_, at_);
  if (!child || child->sizeUnknown || !body_.has(child->bodyOffset(), child->size)) {
    broken_ = true;
    return std::nullopt;
  }
  // A header takes at least two bytes, so even a child with an empty body moves the walk on.
  at_ = static_cast<std::size_t>(child->end());
  return child;
}

// The child must come from this walker, because its offset is taken as a position in body_. A
// range that does not fit gives an empty span.
EbmlBytes EbmlChildren::bodyOf(const EbmlElement& child) const {
  return body_.sub(static_cast<std::size_t>(child.bodyOffset()), static_cast<std::size_t>(child.size))
      .value_or(EbmlBytes());
}
