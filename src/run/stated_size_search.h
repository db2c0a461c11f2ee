// SPDX-License-Identifier: GPL-2.0-or-later
// Picture size detection for codecs whose keyframes state their size (the
// table's StreamHeader search): no grid of trial sizes, but the size that a
// keyframe states in its own headers (the row's stream syntax), confirmed by
// one decode.
#pragma once

#include "run/run_settings.h"
#include "source/chunk_scanner.h"

// Walks the keyframes from startRef; the first sound one that states a size
// and decodes at it sets width and height, and is returned: the preview
// starts there, since the keyframes before it did not decode. Ends the run,
// asking for -h and -v, when no keyframe states a size or none decodes at
// the size it states. `inputFd` is the open input, which the probe keeps the
// codec's output away from.
ChunkRef runStatedSizeSearch(RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef, int inputFd);

// Keyframes that state a size but do not decode at it, before giving up.
constexpr int kMaxStatedSizeTrials = 20;
