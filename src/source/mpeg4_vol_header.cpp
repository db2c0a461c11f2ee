// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/mpeg4_vol_header.h"

#include "common/codec_table.h"
#include "source/bit_reader.h"
#include "source/mpeg4_start_codes.h"

namespace {

// Turns the bits behind a video object layer start code into a header struct, up to the picture
// size. findMpeg4VolHeader searches the payload through firstVolOffset and hands everything from
// the start code on to parseMpeg4VolHeader, while mpeg4HeadersStateSize stops after the search.
// The fields are packed without alignment, so those nobody needs are still read, in order, to keep
// the later ones in place.
constexpr unsigned kObjectTypeBits = 8;
constexpr unsigned kVeridBits = 4;
constexpr unsigned kPriorityBits = 3;
constexpr unsigned kAspectRatioBits = 4;
constexpr unsigned kParBits = 8;
constexpr unsigned kChromaFormatBits = 2;
constexpr unsigned kShapeBits = 2;
constexpr unsigned kShapeExtensionBits = 4;
constexpr unsigned kTimeResolutionBits = 16;
constexpr unsigned kSizeBits = 13;

// vbv_parameters: bit rate 15 + 15, buffer size 15 + 3, occupancy 11 + 15,
// with a marker after each part but the buffer size's second.
constexpr unsigned kVbvHalves[] = {15, 15, 15, 3, 11, 15};
constexpr bool kVbvMarkerAfter[] = {true, true, true, false, true, true};

// Moves past 79 bits: 74 of values and 5 markers.
void skipVbvParameters(BitReader& bits) {
  for (std::size_t i = 0; i < sizeof kVbvHalves / sizeof kVbvHalves[0]; ++i) {
    bits.read(kVbvHalves[i]);
    if (kVbvMarkerAfter[i]) bits.expectMarker();
  }
}

}  // namespace

// Counts the bits of resolution - 1. For 25, 24 >> 4 is 1 and 24 >> 5 is 0, so 5 bits; for 1, the
// minimum of 1 bit. A resolution of 0 wraps around and stops at 16 bits.
unsigned mpeg4TimeIncrementBits(std::uint32_t resolution) {
  unsigned bits = 1;
  while (bits < kTimeResolutionBits && (resolution - 1) >> bits != 0) ++bits;
  return bits;
}

bool parseMpeg4VolHeader(const std::uint8_t* bytes, std::size_t length, Mpeg4VolHeader& vol) {
  if (length < kStartCodeSize || !isStartCodeAt(bytes) || bytes[3] < kVolFirst || bytes[3] > kVolLast) return false;
  BitReader bits(bytes + kStartCodeSize, length - kStartCodeSize);
  Mpeg4VolHeader found;
  bits.read(1);  // random_accessible_vol
  found.objectTypeIndication = static_cast<std::uint8_t>(bits.read(kObjectTypeBits));
  if (bits.readFlag()) {  // is_object_layer_identifier
    found.verid = static_cast<std::uint8_t>(bits.read(kVeridBits));
    bits.read(kPriorityBits);
  }
  found.aspectRatioInfo = static_cast<std::uint8_t>(bits.read(kAspectRatioBits));
  if (found.aspectRatioInfo == kAspectRatioExtended) {
    found.parWidth = static_cast<std::uint8_t>(bits.read(kParBits));
    found.parHeight = static_cast<std::uint8_t>(bits.read(kParBits));
  }
  if (bits.readFlag()) {  // vol_control_parameters
    bits.read(kChromaFormatBits);
    found.lowDelay = bits.readFlag();
    if (bits.readFlag()) skipVbvParameters(bits);
  }
  found.shape = static_cast<std::uint8_t>(bits.read(kShapeBits));
  // verid stays 1 unless the identifier above gave another, so the extension is read only after an
  // explicit verid.
  if (found.shape == kVolShapeGrayscale && found.verid != 1) bits.read(kShapeExtensionBits);
  bits.expectMarker();
  found.timeIncrementResolution = static_cast<std::uint16_t>(bits.read(kTimeResolutionBits));
  bits.expectMarker();
  found.fixedVopRate = bits.readFlag();
  if (found.fixedVopRate) {
    found.fixedVopTimeIncrement =
        static_cast<std::uint16_t>(bits.read(mpeg4TimeIncrementBits(found.timeIncrementResolution)));
  }
  if (found.shape != kVolShapeRectangular) return false;
  bits.expectMarker();
  found.width = static_cast<std::uint16_t>(bits.read(kSizeBits));
  bits.expectMarker();
  found.height = static_cast<std::uint16_t>(bits.read(kSizeBits));
  bits.expectMarker();
  // Failed reads and markers are checked once, here, so the values above may be meaningless until
  // now. This is also where a zero resolution is refused, after it has already sized the
  // increment. vol is left untouched on every failure.
  if (!bits.ok() || found.timeIncrementResolution == 0 || found.width == 0 || found.height == 0) return false;
  vol = found;
  return true;
}

namespace {

// Where the first VOL start code of a keyframe's headers is, up to its first
// picture (VOP); `length` when there is none.
std::size_t firstVolOffset(const std::uint8_t* payload, std::size_t length) {
  // Adding to i, rather than subtracting from length, keeps payloads under 4 bytes from wrapping
  // around.
  for (std::size_t i = 0; i + kStartCodeSize <= length; ++i) {
    if (!isStartCodeAt(payload + i)) continue;
    const std::uint8_t code = payload[i + 3];
    if (code == kVop) return length;
    if (code >= kVolFirst && code <= kVolLast) return i;
  }
  return length;
}

}  // namespace

bool findMpeg4VolHeader(const std::uint8_t* payload, std::size_t length, Mpeg4VolHeader& vol) {
  const std::size_t at = firstVolOffset(payload, length);
  return at < length && parseMpeg4VolHeader(payload + at, length - at, vol);
}

// The decoder takes its size from a VOL ahead of the picture; the header
// itself is not read here.
bool mpeg4HeadersStateSize(const std::uint8_t* payload, std::size_t length) {
  // True even where parsing would fail: a payload of just 00 00 01 20 gives offset 0, below length
  // 4.
  return firstVolOffset(payload, length) < length;
}
