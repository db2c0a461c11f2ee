// SPDX-License-Identifier: GPL-2.0-or-later
// The damage the copy walks past, told as holes: the bytes between where a
// chunk's declared size ends and the next chunk's tag, or, for a chunk cut
// short by a hole, between its payload's start and the next tag; and a run
// of zeros inside a chunk whose tags and size survived.
#pragma once

#include "source/chunk_scanner.h"

// Tells the run report of the hole after (or inside) the chunk at `ref`,
// whose walk found the next chunk at `nextRef`; nothing when there is none.
void tellHoleAfter(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body);

// Tells the run report of the first long run of zeros inside the chunk at
// `ref` (whose size fits): a piece of the download lost inside it.
void tellZeroRunIn(ChunkRef ref, const ChunkBody& body);
