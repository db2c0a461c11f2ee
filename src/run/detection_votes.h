// SPDX-License-Identifier: GPL-2.0-or-later
// The two voting stages between source analysis and output: the resolution
// sweep and the audio vote.
#pragma once

#include "run/run_settings.h"
#include "source/chunk_scanner.h"

// Hands keyframe after keyframe from startRef to the resolution probe until
// three agree; sets width and height then. Ends the run when the keyframes
// or the codec give out. `inputFd` is the open input, which the probe keeps
// the codec's output away from.
void runResolutionSweep(RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef, int inputFd);

// Hands the audio chunks from the data start to the audio vote (at most 30
// chunks); sets the audio fields to the format it finds.
void runAudioVote(RunSettings& settings, const ChunkScanner& scanner);

constexpr std::size_t kMaxSizeResults = 40;
// Keyframes the sweep visits at most: one that yields no size can cost
// thousands of trial decodes, and a file may hold thousands of them.
constexpr std::int32_t kMaxSweeps = 20;
