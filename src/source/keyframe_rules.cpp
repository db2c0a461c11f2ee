// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/keyframe_rules.h"

namespace {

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

KeyframeVerdict startCodeKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t) {
  return verdictOf(visible >= kStartCodeTailAt + 2 && payload[kStartCodeTailAt] == kStartCodeTail[0] &&
                   payload[kStartCodeTailAt + 1] == kStartCodeTail[1]);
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
