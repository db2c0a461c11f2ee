// SPDX-License-Identifier: GPL-2.0-or-later
// The movie list's chunks one after another from a starting offset: each
// step gives a chunk, its kind and the chunk after it, whose tag bounds its
// body. The walk ends at the end of the input and at an "idx1" that no
// OpenDML segment follows. The chunk after is looked for only when asked
// for (by nextRef, nextKind, read or the next step), so that a walk left
// early does not scan on past where it stopped.
#pragma once

#include <cstdint>

#include "source/chunk_scanner.h"

class ChunkWalk {
 public:
  // How the chunk after a chunk is found, as the scanner's two searches
  // are named.
  enum class Order {
    // Where its declared size ends (ChunkScanner::findNextBySize), as the
    // copy takes them: padding, indexes and list headers found there bound
    // the chunk before them, and are given as Boundary chunks.
    BySize,
    // The next recognised tag (ChunkScanner::findNextByTag).
    ByTag,
  };

  // The first chunk is the first tag found at or after `from`.
  ChunkWalk(const ChunkScanner& scanner, std::uint64_t from, Order order)
      : scanner_(scanner), from_(from), order_(order) {}

  // Moves to the next chunk (the first one on the first call); false once
  // the walk has ended.
  bool next();

  ChunkRef ref() const { return ref_; }
  ChunkKind kind() const { return kind_; }
  // The chunk after this one (kNotFound at the end of the input) and its kind.
  ChunkRef nextRef();
  ChunkKind nextKind();
  // The chunk's body, up to the next chunk's tag.
  ChunkBody read();

 private:
  void lookAhead();

  const ChunkScanner& scanner_;
  std::uint64_t from_;
  Order order_;
  bool started_ = false;
  bool lookedAhead_ = false;
  ChunkRef ref_ = kNotFound;
  ChunkKind kind_ = ChunkKind::None;
  ChunkRef nextRef_ = kNotFound;
  ChunkKind nextKind_ = ChunkKind::None;
};

inline bool isVideoChunk(ChunkKind kind) { return kind == ChunkKind::Keyframe || kind == ChunkKind::DeltaFrame; }
