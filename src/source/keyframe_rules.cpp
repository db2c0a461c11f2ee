// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/keyframe_rules.h"

#include "source/h264_syntax.h"
#include "source/jpeg_markers.h"
#include "source/mpeg4_start_codes.h"

namespace {

constexpr std::uint8_t kFirstByteKeyMin = 1;
constexpr std::uint8_t kFirstByteKeyMax = 15;
// The divx rule: bytes 2 and 3 are the end of a video object start code.
constexpr std::uint32_t kStartCodeTailAt = 2;
constexpr std::uint8_t kStartCodeTail[2] = {0x01, 0x00};

bool firstByteKey(const std::uint8_t* payload, std::uint32_t visible) {
  return visible >= 1 && payload[0] >= kFirstByteKeyMin && payload[0] <= kFirstByteKeyMax;
}

bool startCodeKey(const std::uint8_t* payload, std::uint32_t visible) {
  return visible >= kStartCodeTailAt + 2 && payload[kStartCodeTailAt] == kStartCodeTail[0] &&
         payload[kStartCodeTailAt + 1] == kStartCodeTail[1];
}

// Headers that come only before an intra picture (sequence, object, layer,
// group of VOPs), or an intra picture itself.
bool mpeg4HeadersKey(const std::uint8_t* payload, std::uint32_t length) {
  if (length < kStartCodeSize || !isStartCodeAt(payload)) return false;
  const std::uint8_t code = payload[3];
  if (code <= kVideoObjectLast || (code >= kVolFirst && code <= kVolLast)) return true;
  if (code == kVisualObjectSequence || code == kVisualObject || code == kGroupOfVops) return true;
  return code == kVop && length > kStartCodeSize && (payload[4] >> kVopCodingTypeShift) == kVopIntra;
}

KeyframeVerdict verdictOf(bool keyframe) {
  return keyframe ? KeyframeVerdict::Keyframe : KeyframeVerdict::NotKeyframe;
}

}  // namespace

KeyframeVerdict judgeKeyframe(KeyframeRule rule, const std::uint8_t* payload, std::uint32_t visible,
                              std::uint32_t declaredSize) {
  const std::uint32_t inChunk = visible < declaredSize ? visible : declaredSize;
  switch (rule) {
    case KeyframeRule::FirstByte:
      return verdictOf(firstByteKey(payload, visible));
    case KeyframeRule::Mpeg4StartCode:
      return verdictOf(startCodeKey(payload, visible));
    case KeyframeRule::Mpeg4Headers:
      return verdictOf(mpeg4HeadersKey(payload, inChunk));
    case KeyframeRule::H264Slices:
      return h264KeyframeVerdict(payload, inChunk, declaredSize);
    case KeyframeRule::JpegImage:
      return verdictOf(startsJpegImage(payload, inChunk));
  }
  return KeyframeVerdict::NotKeyframe;
}

bool payloadIsKeyframe(KeyframeRule rule, const std::uint8_t* payload, std::uint32_t visible,
                       std::uint32_t declaredSize) {
  return judgeKeyframe(rule, payload, visible, declaredSize) == KeyframeVerdict::Keyframe;
}
