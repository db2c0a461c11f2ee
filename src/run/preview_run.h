// SPDX-License-Identifier: GPL-2.0-or-later
// The run driver: one preview from the opened input to the finished output.
#pragma once

#include <string>

#include "run/options.h"
#include "run/stage_outcome.h"

// Carries out the whole run as the options say: puts the stages' findings
// together into the run's plan and has the preview written and committed.
// Done once the preview has its name; any other outcome was printed where
// it arose, and the caller ends the run.
StageOutcome runPreview(const Options& options, const std::string& inputPath, const std::string& outputPath);
