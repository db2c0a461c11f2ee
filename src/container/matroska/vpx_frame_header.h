// SPDX-License-Identifier: GPL-2.0-or-later
// The first bytes of VP8 and VP9 frames, as Matroska blocks carry them:
// enough to tell the codec of a track whose entry was lost, and the
// picture size a keyframe states.
#pragma once

#include <cstddef>
#include <cstdint>

struct VpxKeyframe {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether the bytes open a VP9 frame: its frame marker, and for a keyframe
// its sync code (profiles 0 to 2). A keyframe of profile 0 or 2 states its
// size in `keyframe`.
bool readVp9Frame(const std::uint8_t* bytes, std::size_t length, bool keyframe, VpxKeyframe& size);

// Whether the bytes open a VP8 frame: a keyframe's start code and size.
bool readVp8Frame(const std::uint8_t* bytes, std::size_t length, bool keyframe, VpxKeyframe& size);
