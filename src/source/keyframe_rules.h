// SPDX-License-Identifier: GPL-2.0-or-later
// The keyframe rules of the codec table (common/codec_table.h): whether a
// video chunk's payload opens a keyframe, judged from its first bytes.
#pragma once

#include <cstdint>

#include "common/codec_table.h"

enum class KeyframeVerdict {
  Keyframe,
  NotKeyframe,
  // The visible bytes end before the rule could decide, and the chunk has
  // more: judge again with more of its payload.
  NeedsMoreBytes,
};

// No rule looks further into a payload than this.
constexpr std::uint32_t kKeyframeRuleDepth = 4096;

// `payload` holds `visible` bytes that follow the chunk's size field as far
// as the input holds them; `declaredSize` is the chunk's size field. The
// first-byte and start-code rules look at the visible bytes only; the other
// rules also stay inside the declared size, since the bytes after a short
// chunk belong to the next one.
KeyframeVerdict judgeKeyframe(KeyframeRule rule, const std::uint8_t* payload, std::uint32_t visible,
                              std::uint32_t declaredSize);

// The verdict when the bytes visible are all there are.
bool payloadIsKeyframe(KeyframeRule rule, const std::uint8_t* payload, std::uint32_t visible,
                       std::uint32_t declaredSize);
