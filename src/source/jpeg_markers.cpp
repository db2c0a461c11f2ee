// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/jpeg_markers.h"

namespace {

constexpr std::size_t kMarkerSize = 2;
constexpr std::size_t kLengthSize = 2;  // Lf, Ls, Lh...: big-endian, counting itself
// The frame header after its length: P (sample precision), Y (lines),
// X (samples per line), Nf (components).
constexpr std::size_t kFrameLinesAt = 1;
constexpr std::size_t kFrameSamplesAt = 3;
constexpr std::size_t kFrameHeaderMinLength = kLengthSize + 6;

std::uint16_t bigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// C0..CF are frame headers, apart from DHT, JPG and DAC.
constexpr std::uint8_t kFrameMarkerMask = 0xF0;
constexpr std::uint8_t kJpegDht = 0xC4;
constexpr std::uint8_t kJpegJpg = 0xC8;
constexpr std::uint8_t kJpegDac = 0xCC;

bool otherFrameType(std::uint8_t marker) {
  return (marker & kFrameMarkerMask) == kJpegSof0 && marker != kJpegDht && marker != kJpegJpg && marker != kJpegDac;
}

bool standalone(std::uint8_t marker) {
  return marker == kJpegTem || (marker >= kJpegRstFirst && marker <= kJpegRstLast);
}

}  // namespace

bool startsJpegImage(const std::uint8_t* payload, std::size_t length) {
  // SOI, then the prefix of the next marker.
  return length > kMarkerSize && payload[0] == kJpegMarkerPrefix && payload[1] == kJpegSoi &&
         payload[kMarkerSize] == kJpegMarkerPrefix;
}

bool findJpegFrameSize(const std::uint8_t* payload, std::size_t length, JpegFrameSize& size) {
  if (!startsJpegImage(payload, length)) return false;
  std::size_t at = kMarkerSize;
  for (unsigned segment = 0; segment < kMaxJpegSegments; ++segment) {
    if (at >= length || payload[at] != kJpegMarkerPrefix) return false;
    // Any number of fill bytes FF may come before a marker.
    while (at < length && payload[at] == kJpegMarkerPrefix) ++at;
    if (at >= length) return false;
    const std::uint8_t marker = payload[at++];
    if (standalone(marker)) continue;
    if (marker == kJpegSos || marker == kJpegEoi || marker == kJpegSoi || marker == 0) return false;
    if (at + kLengthSize > length) return false;
    const std::uint16_t segmentLength = bigEndian16(payload + at);
    if (segmentLength < kLengthSize || at + segmentLength > length) return false;
    if (marker == kJpegSof0 || marker == kJpegSof1 || marker == kJpegSof2) {
      if (segmentLength < kFrameHeaderMinLength) return false;
      const std::uint8_t* frame = payload + at + kLengthSize;
      JpegFrameSize found;
      found.height = bigEndian16(frame + kFrameLinesAt);
      found.width = bigEndian16(frame + kFrameSamplesAt);
      if (found.width == 0 || found.height == 0) return false;
      size = found;
      return true;
    }
    // The other frame types (SOF3, SOF5..SOF15) are not what cameras write.
    if (otherFrameType(marker)) return false;
    at += segmentLength;
  }
  return false;
}
