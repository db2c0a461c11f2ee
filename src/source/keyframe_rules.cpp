// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/keyframe_rules.h"

#include "source/mpeg4_start_codes.h"

namespace {

// Judges from a chunk's first bytes whether it opens a keyframe. judgeKeyframe picks one test by
// the given rule; the yes-or-no tests pass through verdictOf, while the H.264 test returns its own
// verdict, which may ask for more bytes. payloadIsKeyframe then reduces the verdict to a plain yes
// or no. No state is kept between calls.
constexpr std::uint8_t kFirstByteKeyMin = 1;
constexpr std::uint8_t kFirstByteKeyMax = 15;
// The divx rule: bytes 2 and 3 are the end of a video object start code.
constexpr std::uint32_t kStartCodeTailAt = 2;
constexpr std::uint8_t kStartCodeTail[2] = {0x01, 0x00};

KeyframeVerdict verdictOf(bool keyframe) {
  return keyframe ? KeyframeVerdict::Keyframe : KeyframeVerdict::NotKeyframe;
}

// The first-byte and start-code rules look at the visible bytes only, as
// the first codecs' files were always judged.
KeyframeVerdict firstByteKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t) {
  return verdictOf(visible >= 1 && payload[0] >= kFirstByteKeyMin && payload[0] <= kFirstByteKeyMax);
}

// Headers that current writers put before the picture of a keyframe:
// the sequence, the visual object, a layer, a group of VOPs.
bool opensWithLayerHeaders(const std::uint8_t* payload, std::uint32_t length) {
  if (length < kStartCodeSize || !isStartCodeAt(payload)) return false;
  const std::uint8_t code = payload[3];
  return code == kVisualObjectSequence || code == kVisualObject || code == kGroupOfVops ||
         (code >= kVolFirst && code <= kVolLast);
}

// Behind those headers, the first picture decides: an intra VOP is a
// keyframe.
KeyframeVerdict pictureBehindHeaders(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize) {
  const std::uint32_t length = bytesInChunk(visible, declaredSize);
  if (!opensWithLayerHeaders(payload, length)) return KeyframeVerdict::NotKeyframe;
  for (std::uint32_t at = kStartCodeSize; at + kStartCodeSize < length; ++at) {
    if (isStartCodeAt(payload + at) && payload[at + 3] == kVop) {
      return verdictOf((payload[at + kStartCodeSize] >> kVopCodingTypeShift) == kVopIntra);
    }
  }
  const std::uint32_t depth = declaredSize < kKeyframeRuleDepth ? declaredSize : kKeyframeRuleDepth;
  return length < depth ? KeyframeVerdict::NeedsMoreBytes : KeyframeVerdict::NotKeyframe;
}

// A video object start code first, as DivX 4 wrote its keyframes, or
// layer headers and an intra picture behind them.
KeyframeVerdict startCodeKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize) {
  if (visible >= kStartCodeTailAt + 2 && payload[kStartCodeTailAt] == kStartCodeTail[0] &&
      payload[kStartCodeTailAt + 1] == kStartCodeTail[1]) {
    return KeyframeVerdict::Keyframe;
  }
  return pictureBehindHeaders(payload, visible, declaredSize);
}

}  // namespace

const KeyframeRule kFirstByteRule = {firstByteKey};
const KeyframeRule kMpeg4StartCodeRule = {startCodeKey};

KeyframeVerdict judgeKeyframe(const KeyframeRule& rule, const std::uint8_t* payload, std::uint32_t visible,
                              std::uint32_t declaredSize) {
  return rule.judge(payload, visible, declaredSize);
}

bool payloadIsKeyframe(const KeyframeRule& rule, const std::uint8_t* payload, std::uint32_t visible,
                       std::uint32_t declaredSize) {
  return judgeKeyframe(rule, payload, visible, declaredSize) == KeyframeVerdict::Keyframe;
}
