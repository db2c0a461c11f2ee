// SPDX-License-Identifier: GPL-2.0-or-later
// Before a preview is written, its first keyframes are decoded with the
// run's codec at the run's size, as a player will decode them: data of
// another codec, or at a size it was not made for, gives a preview that
// shows nothing, and is refused instead of written.
#pragma once

#include "run/run_plan.h"
#include "source/chunk_scanner.h"

// Keyframes looked at from the preview's start: a damaged start keyframe
// passes when one of the next few decodes.
constexpr int kCheckedKeyframes = 5;

// Whether one of the first keyframes the copy will keep from `previewStart`
// (at most kCheckedKeyframes, and no more than -n keeps) gives a picture as
// the plan's codec at its size, as a player decodes it; after a line saying
// so when none does, and a warning when none decodes cleanly.
bool previewKeyframesDecode(const RunPlan& plan, const ChunkScanner& scanner, ChunkRef previewStart);
