// SPDX-License-Identifier: GPL-2.0-or-later
// Where the preview begins in its input, so that the times the contact
// sheet shows are the input's own.
#pragma once

#include <cstdint>

#include "run/run_plan.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"

// The video frames of the input before the preview's first one, by its own
// chunks from where its movie data begins (past a header's lists, whose
// indexes name video chunk tags too) up to `previewStart`; frames lost to
// a zero-filled head are not known. None when the preview keeps the
// timeline from the movie data's first chunk on (-l from the first
// keyframe), which then holds those frames itself.
std::uint64_t videoFramesBeforePreview(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner,
                                       ChunkRef previewStart);
