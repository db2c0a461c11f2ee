// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/chunk_walk.h"

// Keeps one cached search result per chunk, shared by nextRef, nextKind and read, which next()
// then adopts as the current chunk.
void ChunkWalk::lookAhead() {
  if (lookedAhead_) return;
  lookedAhead_ = true;
  nextKind_ = kind_;
  // A tag at 100 gives ref 104, so the search starts at 105, past this chunk's own tag.
  nextRef_ = order_ == Order::BySize ? scanner_.findNextBySize(ref_, kind_, nextKind_)
                                     : scanner_.findNextByTag(ref_ + 1, nextKind_);
}

bool ChunkWalk::next() {
  if (!started_) {
    started_ = true;
    kind_ = ChunkKind::None;
    ref_ = scanner_.findNextByTag(from_, kind_);
  } else {
    if (ref_ == kNotFound) return false;
    lookAhead();
    ref_ = nextRef_;
    kind_ = nextKind_;
  }
  lookedAhead_ = false;
  if (ref_ != kNotFound && kind_ != ChunkKind::IndexReached) return true;
  // Also drops a found index, so later calls return false without searching again.
  ref_ = kNotFound;  // the walk has ended
  return false;
}

ChunkRef ChunkWalk::nextRef() {
  lookAhead();
  return nextRef_;
}

ChunkKind ChunkWalk::nextKind() {
  lookAhead();
  return nextKind_;
}

ChunkBody ChunkWalk::read() {
  lookAhead();
  return scanner_.readChunk(ref_, nextRef_);
}
