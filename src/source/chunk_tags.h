// SPDX-License-Identifier: GPL-2.0-or-later
// Movie chunk kinds and the two-letter types that tell them apart. A tag is
// two stream digits and a two-letter type ("00dc" video, "01wb" audio);
// "idx1" starts the index. The tags themselves are in common/riff_tags.h.
#pragma once

#include <cstdint>

#include "common/riff_tags.h"

// Offset of a found chunk's size field: its tag offset plus 4. The tag is at
// ref - 4, the declared size at ref, the data from ref + 4. Input offsets
// are 64-bit; a chunk's own size field stays 32-bit, as the format has it.
using ChunkRef = std::uint64_t;

enum class ChunkKind : int {
  None = 0,  // no chunk: what a search that found nothing leaves
  Keyframe = 2,
  DeltaFrame = 3,
  Audio = 4,
  PaletteChange = 5,
  IndexReached = 6,
  // A tag that ends the chunk before it and is neither copied nor counted:
  // JUNK padding, an "ix##" index, the LIST header of "rec " or "movi", the
  // RIFF header of an "AVIX" segment, an "idx1" that such a segment
  // follows, or a chunk of a stream the run does not keep.
  Boundary = 7,
};

// Two-letter chunk types (third and fourth tag bytes).
constexpr char kTypeCompressed[] = "dc";
constexpr char kTypeUncompressed[] = "db";
constexpr char kTypeAudio[] = "wb";
constexpr char kTypePalette[] = "pc";
constexpr char kTypeText[] = "tx";

// The stream numbers movie chunk tags carry in their first two letters
// ("00dc" is stream 0, "01wb" stream 1); streams 0 to 9 are seen. Named by a header,
// they are the streams kept. Without a header, video and audio tags of
// streams 0 and 1 are both taken, as damaged files lay them out either way.
struct StreamNumbers {
  std::uint32_t video = 0;
  std::uint32_t audio = 1;
  bool named = false;
  bool isVideo(std::uint32_t stream) const { return named ? stream == video : stream <= 1; }
  bool isAudio(std::uint32_t stream) const { return named ? stream == audio : stream <= 1; }
};
constexpr std::uint32_t kMaxStreamNumber = 9;

// Tags and list types of the movie list's structure.
constexpr char kIndexChunkPrefix[] = "ix";            // "ix00": a standard index of stream 00
constexpr fourcc kListRecord = makeFourcc("rec ");    // LIST "rec ": a group of chunks
constexpr fourcc kFormExtension = makeFourcc("AVIX");  // RIFF "AVIX": a segment past the first
// A list or form header: tag, size, type; its chunks follow.
constexpr std::uint32_t kListHeaderSize = 12;
constexpr std::uint32_t kListTypeOffset = 8;
