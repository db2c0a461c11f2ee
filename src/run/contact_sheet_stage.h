// SPDX-License-Identifier: GPL-2.0-or-later
// After the preview: its contact sheet, a PNG beside it (-t).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/contact_sheet.h"
#include "run/run_plan.h"
#include "writer/output_file.h"

// The sheet's name: the output's with its extension replaced by ".png", or
// with ".png" added when it has none ("out.avi" gives "out.png", "out" gives
// "out.png").
std::string contactSheetPath(const std::string& outputPath);

// Each tile's time in the input at `frameRate` ("0:12:34"), for a preview
// whose first frame follows `framesBefore` frames of the input.
std::vector<std::string> sheetTileLabels(const std::vector<SheetTile>& tiles, double frameRate,
                                         std::uint64_t framesBefore);

// The sheet's heading: the input's file name, then what the preview kept
// of it (duration and frames, where in the input it starts when not at
// the beginning, codec, size, frame rate, audio).
std::vector<std::string> sheetHeading(const RunPlan& plan, const std::string& inputPath, std::size_t frames,
                                      std::uint64_t framesBefore);

// A sheet made (or not) for `plan`'s preview, of `tiles` pictures: tells
// why there is none, or stages it in `output` for `sheetPath` (none of the
// `keep` files) and tells where it goes.
void stageMadeSheet(const ContactSheet& sheet, const RunPlan& plan, std::size_t tiles, const std::string& sheetPath,
                    const std::vector<std::string>& keep, PreviewOutput& output);

// Makes the sheet of the finished preview for `outputPath`, read back
// through `previewFd` (it stays open), its times counted from
// `framesBefore` frames into the input, its tiles turned `turn` degrees
// clockwise (the input's display matrix), stages it in `output` to be
// committed with the preview, and tells one line naming it, or one saying
// why there is none. The preview and the run's outcome stay as they are
// either way.
void runContactSheetStage(const RunPlan& plan, const std::string& inputPath, const std::string& outputPath,
                          int previewFd, PreviewOutput& output, std::uint64_t framesBefore = 0, int turn = 0);
