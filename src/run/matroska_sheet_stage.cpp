// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/matroska_sheet_stage.h"

#include <cstdio>
#include <new>

#include "common/fourcc.h"
#include "detect/contact_sheet.h"
#include "detect/sheet_decoder.h"
#include "run/contact_sheet_stage.h"
#include "run/run_report.h"
#include "run/sheet_report_lines.h"
#include "writer/output_file.h"

// Makes the preview's contact sheet by pairing each frame to be shown with the keyframe its
// decoding starts from, then reading those frames again through the container. Labels and heading
// are set before decoding, and the finished sheet goes to stageMadeSheet. An unusable picture size
// or exhausted memory is reported and ends only this stage.
void runMatroskaSheetStage(const MatroskaContainer& container, const std::vector<SheetSourceFrame>& frames,
                           const RunPlan& plan, const std::string& inputPath, const std::string& outputPath,
                           std::uint64_t framesBefore, PreviewOutput& output) {
  const std::string sheetPath = contactSheetPath(outputPath);
  const std::vector<std::string> keep = {inputPath, outputPath};
  // Comes before the early returns, so the older sheet is dealt with even when no new one is made.
  output.dropOlderSheet(sheetPath, keep);
  if (!usablePictureSize(plan.width, plan.height)) {
    runReport().tell(kNoSheetSize);
    return;
  }
  std::size_t firstKeyframe = frames.size();
  for (std::size_t i = 0; i < frames.size() && firstKeyframe == frames.size(); ++i) {
    if (frames[i].keyframe) firstKeyframe = i;
  }
  SheetContent content;
  std::size_t keyframe = frames.size();
  std::size_t at = 0;
  for (const std::size_t shown : contactSheetFrames(frames.size(), firstKeyframe)) {
    // The position carries over between tiles, so the shown frames must ascend. With keyframes 0
    // and 12 and shown frames 5 and 20, the tiles are 0 to 5 and 12 to 20.
    for (; at <= shown; ++at) {
      if (frames[at].keyframe) keyframe = at;
    }
    // Until a keyframe is met, the index equals the frame count, so such a tile is skipped.
    if (keyframe <= shown) content.tiles.push_back({keyframe, shown});
  }
  content.labels = sheetTileLabels(content.tiles, plan.frameRate, framesBefore);
  content.heading = sheetHeading(plan, inputPath, frames.size(), framesBefore);
  auto frameAt = [&](std::size_t frame, bool, std::vector<std::uint8_t>& payload) {
    if (frame >= frames.size()) return false;
    ContainerUnit unit = container.unitAt(frames[frame].unit);
    if (unit.lost) return false;
    payload = std::move(unit.payload);
    return true;
  };
  const SheetDecoder decoder(plan.codec, container.videoRow()->sheetDecoder);
  ContactSheet sheet;
  try {
    sheet = makeContactSheet(plan.codec, plan.width, plan.height, content, frameAt);
  } catch (const std::bad_alloc&) {
    runReport().tell(kNoSheetMemory);
    return;
  }
  stageMadeSheet(sheet, plan, content.tiles.size(), sheetPath, keep, output);
}
