// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/vpx_frame_header.h"

#include "source/bit_reader.h"

namespace {

// VP9: the frame marker in the two high bits of the first byte, the
// profile's bits below it, the sync code after the first byte of a
// keyframe of profiles 0 to 2.
constexpr std::uint8_t kVp9MarkerMask = 0xC0;
constexpr std::uint8_t kVp9Marker = 0x80;
constexpr std::uint8_t kVp9SyncCode[] = {0x49, 0x83, 0x42};
constexpr std::uint8_t kVp9ProfileLowBit = 0x20;
constexpr std::uint8_t kVp9ProfileHighBit = 0x10;
constexpr std::uint8_t kVp9ShowExistingBit = 0x08;
constexpr std::uint8_t kVp9NonKeyBit = 0x04;
constexpr std::uint32_t kVp9ColorSpaceSrgb = 7;
// VP8: a keyframe's start code after the three-byte frame tag, then the
// 14-bit width and height.
constexpr std::uint8_t kVp8StartCode[] = {0x9D, 0x01, 0x2A};
constexpr std::uint8_t kVp8InterBit = 0x01;
constexpr std::uint32_t kVp8SizeMask = 0x3FFF;

}  // namespace

bool readVp9Frame(const std::uint8_t* bytes, std::size_t length, bool keyframe, VpxKeyframe& size) {
  if (length < 1 || (bytes[0] & kVp9MarkerMask) != kVp9Marker) return false;
  const bool profileLow = (bytes[0] & kVp9ProfileLowBit) != 0;
  const bool profileHigh = (bytes[0] & kVp9ProfileHighBit) != 0;
  if (profileLow && profileHigh) return !keyframe;  // profile 3 is not read further
  if (!keyframe) return true;
  if ((bytes[0] & (kVp9ShowExistingBit | kVp9NonKeyBit)) != 0) return false;
  constexpr std::size_t kSyncAt = 1;
  if (length < kSyncAt + sizeof kVp9SyncCode + 5) return false;
  for (std::size_t i = 0; i < sizeof kVp9SyncCode; ++i) {
    if (bytes[kSyncAt + i] != kVp9SyncCode[i]) return false;
  }
  if (profileLow) return true;  // profile 1's colour fields are not read
  BitReader bits(bytes + kSyncAt + sizeof kVp9SyncCode, length - kSyncAt - sizeof kVp9SyncCode);
  if (profileHigh) bits.read(1);  // ten or twelve bits
  const std::uint32_t colorSpace = bits.read(3);
  if (colorSpace != kVp9ColorSpaceSrgb) bits.read(1);  // colour range
  size.width = bits.read(16) + 1;
  size.height = bits.read(16) + 1;
  return true;
}

bool readVp8Frame(const std::uint8_t* bytes, std::size_t length, bool keyframe, VpxKeyframe& size) {
  constexpr std::size_t kTagSize = 3;
  if (length < kTagSize) return false;
  if (((bytes[0] & kVp8InterBit) == 0) != keyframe) return false;
  if (!keyframe) return true;
  if (length < kTagSize + sizeof kVp8StartCode + 4) return false;
  for (std::size_t i = 0; i < sizeof kVp8StartCode; ++i) {
    if (bytes[kTagSize + i] != kVp8StartCode[i]) return false;
  }
  const std::uint8_t* dims = bytes + kTagSize + sizeof kVp8StartCode;
  size.width = (dims[0] | std::uint32_t{dims[1]} << 8) & kVp8SizeMask;
  size.height = (dims[2] | std::uint32_t{dims[3]} << 8) & kVp8SizeMask;
  return size.width != 0 && size.height != 0;
}
