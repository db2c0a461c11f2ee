// SPDX-License-Identifier: GPL-2.0-or-later
// The copy stage's keep rule: for each chunk in source order, whether it
// goes into the preview, which counter it moves and what becomes of the
// chain. The chain holds while every chunk since the last written keyframe
// had a size that fits; delta frames and audio are kept only inside it.
#pragma once

#include "source/chunk_tags.h"

// The progress counter a chunk moves; None for kinds that are not copied.
enum class CopyCount { None, KeyWritten, KeySkipped, DeltaWritten, DeltaSkipped, AudioWritten, AudioSkipped };

struct KeepStep {
  bool append = false;  // the chunk is written to the preview
  CopyCount count = CopyCount::None;
  bool chain = false;   // the chain state after this chunk
};

// `sizeFits`: the chunk's declared size fits its span (ChunkBody::sizeFits).
// Audio is kept only when the audio vote found it (`audioDetected`).
KeepStep keepStep(ChunkKind kind, bool sizeFits, bool chain, bool audioDetected);
