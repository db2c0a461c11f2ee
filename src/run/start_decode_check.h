// SPDX-License-Identifier: GPL-2.0-or-later
// Before a preview is written, its first keyframes are decoded with the
// run's codec at the run's size: data of another codec, or keyframes at a
// size they were not made for, give a preview that shows garbage or nothing,
// and are refused instead of written. A concealing decode is no evidence: it
// gives a picture of nearly any bytes.
#pragma once

#include "run/run_plan.h"
#include "source/chunk_scanner.h"

// Keyframes looked at from the preview's start: a damaged start keyframe
// passes when one of the next few decodes.
constexpr int kCheckedKeyframes = 5;

// Whether one of the first keyframes the copy will keep from `previewStart`
// (at most kCheckedKeyframes, and no more than -n keeps) decodes cleanly as
// the plan's codec at its size; after a line saying so when none does.
bool previewKeyframesDecode(const RunPlan& plan, const ChunkScanner& scanner, ChunkRef previewStart);

// Where the codec's rule finds no keyframe among the video chunks and the
// size is known: whether one of the first kCheckedKeyframes video chunks
// decodes cleanly as the codec at that size all the same; when none does,
// says that the file may be in another codec. Nothing is said without
// video chunks, a size or a decoder.
void explainNoKeyframe(const RunPlan& plan, const ChunkScanner& scanner);
