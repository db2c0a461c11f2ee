// The keyframe rules of the codec table (common/codec_table.h): whether a
// video chunk's payload opens a keyframe, judged from its first bytes.
#pragma once

#include <cstdint>

#include "common/codec_table.h"

// `payload` holds `visible` bytes that follow the chunk's size field as far
// as the input holds them; `declaredSize` is the chunk's size field. The
// first-byte and start-code rules look at the visible bytes only; the MPEG-4
// headers rule also stays inside the declared size, since the bytes after a
// short chunk belong to the next one.
bool payloadIsKeyframe(KeyframeRule rule, const std::uint8_t* payload, std::uint32_t visible,
                       std::uint32_t declaredSize);
