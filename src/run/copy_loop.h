// SPDX-License-Identifier: GPL-2.0-or-later
// The last stage: creates the output, writes its header and copies the
// chunks that make a playable preview.
#pragma once

#include <string>

#include "container/container_reader.h"
#include "run/run_plan.h"
#include "run/stage_outcome.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "writer/output_file.h"

// Done once the preview file was finished with its index, as the plan
// says. The chunks copied are the units of `units`, a raw scan of the
// input by `scanner` (container/avi/avi_scan_container.h), taken up at
// `startRef` and where the sound ahead of it begins; the scanner itself
// serves the looks past a chunk that the timeline and the parameter sets
// take. The preview is written to `output`, opened here. Write failures, and a preview without a frame, are reported here
// and fail the stage.
StageOutcome runCopyStage(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner, Container& units,
                          ChunkRef startRef, const std::string& outputPath, PreviewOutput& output);
