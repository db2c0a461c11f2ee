// SPDX-License-Identifier: GPL-2.0-or-later
// The contact sheet (-t) of a Matroska preview: its video frames are read
// again from the input, where the preview's came from, and decoded by the
// libavcodec decoder of their codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "container/matroska/matroska_container.h"
#include "run/run_plan.h"
#include "writer/output_file.h"

// One video frame of the preview: the container unit it was copied from.
struct SheetSourceFrame {
  std::size_t unit = 0;
  bool keyframe = false;
};

// Makes and writes the sheet beside `outputPath` of the preview whose video
// frames are `frames` (in order) and whose facts `plan` gives (its codec
// the video row's sheet code), its times counted from `framesBefore` frames
// into the input; prints the line naming it or saying why there is none.
void runMatroskaSheetStage(const MatroskaContainer& container, const std::vector<SheetSourceFrame>& frames,
                           const RunPlan& plan, const std::string& inputPath, const std::string& outputPath,
                           std::uint64_t framesBefore, PreviewOutput& output);
