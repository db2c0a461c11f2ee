// SPDX-License-Identifier: GPL-2.0-or-later
// Judging a video chunk's payload by the keyframe rule of its codec's row
// (common/keyframe_rule.h), and the two rules that need no stream reader.
#pragma once

#include <cstdint>

#include "common/keyframe_rule.h"

// The bytes of a payload that lie inside its chunk.
inline std::uint32_t bytesInChunk(std::uint32_t visible, std::uint32_t declaredSize) {
  return visible < declaredSize ? visible : declaredSize;
}

KeyframeVerdict judgeKeyframe(const KeyframeRule& rule, const std::uint8_t* payload, std::uint32_t visible,
                              std::uint32_t declaredSize);

// The verdict when the bytes visible are all there are.
bool payloadIsKeyframe(const KeyframeRule& rule, const std::uint8_t* payload, std::uint32_t visible,
                       std::uint32_t declaredSize);
