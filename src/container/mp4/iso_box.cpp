// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/iso_box.h"

// Turns raw bytes into big-endian numbers, box headers and child bodies. Reads and sub go through
// fits, which latches failed_ on the span asked; a span cut by sub starts unfailed, so a child's
// failure never reaches its parent. readBoxHeader checks one header against its parent's end,
// BoxWalk steps by the sizes it accepts, and findChild and findPath descend by that walk.
bool IsoBytes::fits(std::size_t at, std::size_t count) const {
  if (has(at, count)) return true;
  failed_ = true;
  return false;
}

std::uint8_t IsoBytes::u8(std::size_t at) const { return fits(at, 1) ? data_[at] : 0; }

std::uint16_t IsoBytes::u16(std::size_t at) const {
  if (!fits(at, 2)) return 0;
  return static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]);
}

std::uint32_t IsoBytes::u24(std::size_t at) const {
  if (!fits(at, 3)) return 0;
  return std::uint32_t{data_[at]} << 16 | std::uint32_t{data_[at + 1]} << 8 | data_[at + 2];
}

std::uint32_t IsoBytes::u32(std::size_t at) const {
  if (!fits(at, 4)) return 0;
  // Widened before shifting: a byte promotes to signed int, which 0x80 << 24 overflows.
  return std::uint32_t{data_[at]} << 24 | std::uint32_t{data_[at + 1]} << 16 | std::uint32_t{data_[at + 2]} << 8 |
         data_[at + 3];
}

std::uint64_t IsoBytes::u64(std::size_t at) const {
  if (!fits(at, 8)) return 0;
  return std::uint64_t{u32(at)} << 32 | u32(at + 4);
}

fourcc IsoBytes::tag(std::size_t at) const {
  if (!fits(at, 4)) return 0;
  return makeFourcc(static_cast<char>(data_[at]), static_cast<char>(data_[at + 1]), static_cast<char>(data_[at + 2]),
                    static_cast<char>(data_[at + 3]));
}

IsoBytes IsoBytes::sub(std::size_t at, std::size_t count) const {
  if (!fits(at, count)) return IsoBytes();
  return IsoBytes(data_ + at, count);
}

bool readBoxHeader(const std::uint8_t* header, std::size_t available, std::uint64_t at, std::uint64_t end,
                   IsoBox& box) {
  // Keeps the unsigned end - at from wrapping.
  if (at > end) return false;
  const IsoBytes bytes(header, available);
  const std::uint64_t room = end - at;
  if (room < kBoxHeaderSize || !bytes.has(0, kBoxHeaderSize)) return false;
  IsoBox read;
  read.offset = at;
  read.type = bytes.tag(4);
  read.headerSize = kBoxHeaderSize;
  const std::uint32_t size32 = bytes.u32(0);
  std::uint64_t size = size32;
  if (size32 == kSizeIsLarge) {
    if (!bytes.has(kBoxHeaderSize, kLargeSizeSize)) return false;
    size = bytes.u64(kBoxHeaderSize);
    read.headerSize += kLargeSizeSize;
  } else if (size32 == kSizeToEnd) {
    size = room;
    read.toEnd = true;
  }
  // Counted but not read, so `available` need not cover these 16 bytes; a uuid box of size 20
  // still fails below against a header of 24.
  if (read.type == kUuidBox) read.headerSize += kUserTypeSize;
  // The lower bound keeps bodySize() from wrapping and makes a walk advance at least 8 bytes a
  // box.
  if (size < read.headerSize || size > room) return false;
  read.size = size;
  box = read;
  return true;
}

bool BoxWalk::next(IsoBox& box) {
  if (!sound_ || at_ >= body_.size()) return false;
  const std::size_t at = static_cast<std::size_t>(at_);
  if (!readBoxHeader(body_.data() + at, body_.size() - at, at_, body_.size(), box)) {
    // Latched, so later calls stop too; 1 to 7 stray bytes after the last box also end here.
    sound_ = false;
    return false;
  }
  at_ = box.end();
  return true;
}

// The box's offset counts from this walk's body, so it must come from the same walk.
IsoBytes BoxWalk::bodyOf(const IsoBox& box) const {
  return body_.sub(static_cast<std::size_t>(box.bodyOffset()), static_cast<std::size_t>(box.bodySize()));
}

bool findChild(IsoBytes parent, fourcc type, IsoBytes& child) {
  BoxWalk walk(parent);
  IsoBox box;
  while (walk.next(box)) {
    if (box.type == type) {
      child = walk.bodyOf(box);
      return true;
    }
  }
  return false;
}

bool findPath(IsoBytes parent, std::initializer_list<fourcc> path, IsoBytes& found) {
  IsoBytes at = parent;
  for (const fourcc type : path) {
    // `at` can be both parent and result because the parent is passed by value.
    if (!findChild(at, type, at)) return false;
  }
  found = at;
  return true;
}
