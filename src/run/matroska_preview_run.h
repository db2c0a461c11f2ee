// SPDX-License-Identifier: GPL-2.0-or-later
// The run for Matroska and WebM input, sound or with its head lost: the
// preview is written from the frames of its blocks, with the codec, size,
// rate and audio format its track entries state, or its frames tell.
#pragma once

#include <optional>
#include <string>

#include "run/options.h"
#include "run/stage_outcome.h"
#include "source/input_file.h"
#include "writer/output_file.h"

// Nothing when the input is no Matroska file (nor what is left of one);
// else the outcome of its run.
std::optional<StageOutcome> runMatroskaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath,
                                               PreviewOutput& output);
