// SPDX-License-Identifier: GPL-2.0-or-later
// The first bytes of VP8 and VP9 frames, as Matroska blocks carry them:
// enough to tell the codec of a track whose entry was lost, and the
// picture size a keyframe states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

// What a VP9 frame's uncompressed header says of its references: the
// reference slots it reads (an inter frame's three) and those it refreshes.
// A keyframe refreshes all eight; an intra-only frame reads none.
struct Vp9References {
  bool showExisting = false;  // shows a slot's frame again: reads that slot, refreshes none
  bool keyframe = false;
  bool intraOnly = false;
  std::uint8_t refreshed = 0;   // a bit a slot
  std::uint8_t reads = 0;       // a bit a slot
};
constexpr std::uint8_t kVp9AllSlots = 0xFF;

// The references of the VP9 frame in the bytes; false when its header
// does not read (profile 3 frames are not read).
bool readVp9References(const std::uint8_t* bytes, std::size_t length, Vp9References& refs);

// The frames a VP9 block holds: a superframe's by its index at the end,
// else the block as one frame (offset and size each).
std::vector<std::pair<std::size_t, std::size_t>> vp9Frames(const std::uint8_t* bytes, std::size_t length);
