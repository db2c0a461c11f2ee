// SPDX-License-Identifier: GPL-2.0-or-later
// Where a framed audio stream's frames begin and end inside one chunk. A
// muxer may cut the stream into chunks anywhere (an AC-3 track in chunks of
// 1001 bytes), so that a frame begun in one chunk ends in the next. When
// the chunk after it is lost, the frame's head is no frame a decoder reads,
// nor is the tail of a frame at the head of the chunk after a loss: both
// are left out, and only whole frames of the chunk go on.
#pragma once

#include <cstdint>

#include "audio/audio_frame.h"

// The first place in the chunk where a frame begins whose header reads
// (with its own check, where the format has one) and after which the next
// frame begins too, unless the chunk ends first; `length` for none.
std::uint32_t firstFrameStart(const FramedAudioSyntax& syntax, const std::uint8_t* data, std::uint32_t length);

// The frames read from `from` on, one after the other.
struct FrameEdges {
  std::uint32_t wholeEnd = 0;  // where the last frame that ends within the chunk ends
  std::uint32_t owed = 0;      // the bytes the frame begun there still needs from the next chunk
  // Or the bytes of a frame header the chunk's end cuts, too few to tell
  // the frame's length.
  std::uint32_t cutHeader = 0;
};
FrameEdges frameEdges(const FramedAudioSyntax& syntax, const std::uint8_t* data, std::uint32_t length,
                      std::uint32_t from);

// The bytes the frame whose first `cut` header bytes end the chunk before
// (at `tail`) still needs from the chunk at `data`; 0 when they read as no
// frame.
std::uint32_t owedAfterCutHeader(const FramedAudioSyntax& syntax, const std::uint8_t* tail, std::uint32_t cut,
                                 const std::uint8_t* data, std::uint32_t length);

// Whether a chunk goes on with a frame that still needs `owed` bytes: it
// ends first, or a frame begins right after them.
bool continuesFrame(const FramedAudioSyntax& syntax, const std::uint8_t* data, std::uint32_t length,
                    std::uint32_t owed);
