// SPDX-License-Identifier: GPL-2.0-or-later
// The preview of a Matroska file whose video an AVI cannot carry (VP8, VP9,
// AV1): its frames copied into a new Matroska (WebM) file with their own
// times, from the start keyframe on (-k -n -s -a), its contact sheet made
// (-t), and committed as an AVI preview is.
#pragma once

#include <string>

#include "container/matroska/matroska_container.h"
#include "run/options.h"
#include "run/stage_outcome.h"
#include "source/input_file.h"
#include "writer/output_file.h"

StageOutcome writeMatroskaPreview(MatroskaContainer& container, const Options& options, const InputFile& input,
                                  const std::string& inputPath, const std::string& outputPath, PreviewOutput& output);
