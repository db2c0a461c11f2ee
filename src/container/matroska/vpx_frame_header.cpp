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
// VP9 uncompressed header fields.
constexpr unsigned kVp9SlotBits = 3;
constexpr unsigned kVp9RefsPerFrame = 3;
constexpr unsigned kVp9ShowSlotBits = 3;
constexpr unsigned kVp9ResetContextBits = 2;
constexpr unsigned kVp9SyncBits = 24;
// A superframe index: its marker byte (first and last of the index), the
// count of frames and the bytes of each size.
constexpr std::uint8_t kVp9SuperframeMask = 0xE0;
constexpr std::uint8_t kVp9SuperframeMarker = 0xC0;
constexpr std::uint8_t kVp9SuperframeFramesMask = 0x07;
constexpr unsigned kVp9SuperframeSizeBytesShift = 3;
constexpr std::uint8_t kVp9SuperframeSizeBytesMask = 0x03;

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

bool readVp9References(const std::uint8_t* bytes, std::size_t length, Vp9References& refs) {
  BitReader bits(bytes, length);
  refs = Vp9References{};
  if (bits.read(2) != 2) return false;  // frame_marker
  const std::uint32_t profile = bits.read(1) | bits.read(1) << 1;
  if (profile == 3) return false;
  refs.showExisting = bits.readFlag();
  if (refs.showExisting) {
    refs.reads = static_cast<std::uint8_t>(1u << bits.read(kVp9ShowSlotBits));
    return bits.ok();
  }
  refs.keyframe = !bits.readFlag();  // frame_type 0 is a keyframe
  const bool showFrame = bits.readFlag();
  const bool errorResilient = bits.readFlag();
  if (refs.keyframe) {
    refs.refreshed = kVp9AllSlots;
    return bits.read(kVp9SyncBits) == (std::uint32_t{kVp9SyncCode[0]} << 16 | kVp9SyncCode[1] << 8 | kVp9SyncCode[2]) &&
           bits.ok();
  }
  refs.intraOnly = !showFrame && bits.readFlag();
  if (!errorResilient) bits.read(kVp9ResetContextBits);
  if (refs.intraOnly) {
    if (bits.read(kVp9SyncBits) != (std::uint32_t{kVp9SyncCode[0]} << 16 | kVp9SyncCode[1] << 8 | kVp9SyncCode[2])) {
      return false;
    }
    if (profile > 0) {
      // Colour config: bit depth (profile 2), colour space, and for other
      // than sRGB the range, with profile 1's subsampling bits.
      if (profile >= 2) bits.read(1);
      const std::uint32_t colorSpace = bits.read(3);
      if (colorSpace != kVp9ColorSpaceSrgb) {
        bits.read(1);
        if (profile == 1) bits.read(3);
      } else if (profile == 1) {
        bits.read(1);
      }
    }
    refs.refreshed = static_cast<std::uint8_t>(bits.read(8));
    return bits.ok();
  }
  refs.refreshed = static_cast<std::uint8_t>(bits.read(8));
  for (unsigned i = 0; i < kVp9RefsPerFrame; ++i) {
    refs.reads |= static_cast<std::uint8_t>(1u << bits.read(kVp9SlotBits));
    bits.read(1);  // sign bias
  }
  return bits.ok();
}

std::vector<std::pair<std::size_t, std::size_t>> vp9Frames(const std::uint8_t* bytes, std::size_t length) {
  std::vector<std::pair<std::size_t, std::size_t>> frames;
  if (length == 0) return frames;
  const std::uint8_t marker = bytes[length - 1];
  if ((marker & kVp9SuperframeMask) == kVp9SuperframeMarker) {
    const std::size_t count = (marker & kVp9SuperframeFramesMask) + 1u;
    const std::size_t sizeBytes = ((marker >> kVp9SuperframeSizeBytesShift) & kVp9SuperframeSizeBytesMask) + 1u;
    const std::size_t index = 2 + sizeBytes * count;
    if (length >= index && bytes[length - index] == marker) {
      std::size_t at = 0;
      const std::uint8_t* size = bytes + length - index + 1;
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t frame = 0;
        for (std::size_t b = 0; b < sizeBytes; ++b) frame |= std::size_t{size[i * sizeBytes + b]} << (8 * b);
        if (frame > length - index - at) return {{0, length}};
        frames.push_back({at, frame});
        at += frame;
      }
      return frames;
    }
  }
  frames.push_back({0, length});
  return frames;
}
