// SPDX-License-Identifier: GPL-2.0-or-later
// The run for ISO media input (MP4, MOV): the preview is written from the
// samples its surviving index (the moov box) lists, with the codec, size,
// rate, parameter sets and audio format the index states.
#pragma once

#include <optional>
#include <string>

#include "run/options.h"
#include "run/stage_outcome.h"
#include "source/input_file.h"
#include "writer/output_file.h"

// Nothing when the input is no ISO media; else the outcome of its run,
// done once the preview (and its contact sheet, with -t) has its name.
std::optional<StageOutcome> runIsoMediaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath,
                                               PreviewOutput& output);
