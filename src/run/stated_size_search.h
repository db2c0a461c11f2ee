// SPDX-License-Identifier: GPL-2.0-or-later
// Picture size detection for codecs whose keyframes state their size (the
// table's StreamHeader search): no grid of trial sizes, but the size that a
// keyframe states in its own headers (the row's stream syntax), confirmed by
// one decode.
#pragma once

#include <cstdint>

#include "common/fourcc.h"
#include "common/stream_syntax.h"
#include "run/stage_outcome.h"
#include "source/chunk_scanner.h"

// What the search found: when Done, the size and the keyframe that stated it.
struct StatedSize {
  StageOutcome outcome = StageOutcome::Failed;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  ChunkRef keyframe = kNotFound;
};

// Walks the keyframes from startRef (keyframe number `startKeyframe`); the
// first sound one that states a size and decodes at it gives the size, and
// is returned: the preview starts there, since the keyframes before it did
// not decode. Fails, asking for -h and -v, when no keyframe states a size
// or none decodes at the size it states. `inputFd` is the open input, which
// the probe keeps the codec's output away from. Keyframes are read in
// `form`, and lacking their parameter sets, take those it holds.
StatedSize runStatedSizeSearch(fourcc codec, const PayloadForm& form, std::int32_t startKeyframe,
                               const ChunkScanner& scanner, ChunkRef startRef, int inputFd);

// Keyframes that state a size but do not decode at it, before giving up.
constexpr int kMaxStatedSizeTrials = 20;
