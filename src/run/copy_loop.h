// SPDX-License-Identifier: GPL-2.0-or-later
// The last stage: creates the output, writes its header and copies the
// chunks that make a playable preview.
#pragma once

#include <string>

#include "run/run_plan.h"
#include "run/stage_outcome.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"

// Done once the preview file was finished with its index, as the plan
// says. Write failures, and a preview without a frame, are reported here
// and fail the stage.
StageOutcome runCopyStage(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner, ChunkRef startRef,
                          const std::string& outputPath);
