// Movie chunk tags and their kinds. A tag is two stream digits and a
// two-letter type ("00dc" video, "01wb" audio); "idx1" starts the index.
#pragma once

#include <cstdint>

#include "common/fourcc.h"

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

constexpr fourcc kTagIndex = makeFourcc("idx1");
constexpr fourcc kTagVideoCompressed = makeFourcc("00dc");
constexpr fourcc kTagVideoUncompressed = makeFourcc("00db");
constexpr fourcc kTagAudio = makeFourcc("01wb");

// Two-letter chunk types (third and fourth tag bytes).
constexpr char kTypeCompressed[] = "dc";
constexpr char kTypeUncompressed[] = "db";
constexpr char kTypeAudio[] = "wb";
constexpr char kTypePalette[] = "pc";

// Chunk header: 4-byte tag then 4-byte little-endian size.
constexpr std::uint32_t kChunkHeaderSize = 8;
