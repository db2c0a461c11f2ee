// SPDX-License-Identifier: GPL-2.0-or-later
// Which of a few codecs decodes a keyframe at a known size: how codecs that
// share a keyframe rule and leave no mark of their own in the bytes (the
// MS MPEG-4 versions) are told apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/fourcc.h"

// The first of `candidates` (codecs of the table) whose decoder decodes the
// keyframe strictly at width x height; 0 when none does. What the decoders
// print is discarded.
fourcc firstCodecDecoding(const std::uint8_t* payload, std::uint32_t length, std::uint32_t width,
                          std::uint32_t height, const fourcc* candidates, std::size_t count);
