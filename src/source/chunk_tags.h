// Movie chunk kinds and the two-letter types that tell them apart. A tag is
// two stream digits and a two-letter type ("00dc" video, "01wb" audio);
// "idx1" starts the index. The tags themselves are in common/riff_tags.h.
#pragma once

#include <cstdint>

#include "common/riff_tags.h"

// Offset of a found chunk's size field: its tag offset plus 4. The tag is at
// ref - 4, the declared size at ref, the data from ref + 4.
using ChunkRef = std::uint32_t;

enum class ChunkKind : int {
  Keyframe = 2,
  DeltaFrame = 3,
  Audio = 4,
  PaletteChange = 5,
  IndexReached = 6,
};

// Two-letter chunk types (third and fourth tag bytes).
constexpr char kTypeCompressed[] = "dc";
constexpr char kTypeUncompressed[] = "db";
constexpr char kTypeAudio[] = "wb";
constexpr char kTypePalette[] = "pc";
