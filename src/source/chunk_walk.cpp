// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/chunk_walk.h"

bool ChunkWalk::next() {
  if (!started_) {
    started_ = true;
    kind_ = ChunkKind::None;
    ref_ = scanner_.findNextChunk(from_, kind_);
  } else {
    if (nextRef_ == kNotFound) return false;
    ref_ = nextRef_;
    kind_ = nextKind_;
  }
  if (ref_ == kNotFound || kind_ == ChunkKind::IndexReached) {
    nextRef_ = kNotFound;
    return false;
  }
  nextKind_ = kind_;
  nextRef_ = order_ == Order::Copied ? scanner_.findChunkAfter(ref_, kind_, nextKind_)
                                     : scanner_.findNextChunk(ref_ + 1, nextKind_);
  return true;
}
