// SPDX-License-Identifier: GPL-2.0-or-later
// After the preview: its contact sheet, a PNG beside it (-t).
#pragma once

#include <string>

#include "run/run_plan.h"

// The sheet's name: the output's with its extension replaced by ".png", or
// with ".png" added when it has none ("out.avi" gives "out.png", "out" gives
// "out.png").
std::string contactSheetPath(const std::string& outputPath);

// Makes and writes the sheet of the finished preview for `outputPath`, read
// back through `previewFd` (it stays open), and prints one line naming it,
// or one saying why there is none. The preview and the run's outcome stay
// as they are either way.
void runContactSheetStage(const RunPlan& plan, const std::string& inputPath, const std::string& outputPath,
                          int previewFd);
