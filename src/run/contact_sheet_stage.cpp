// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/contact_sheet_stage.h"

#include <cstdio>
#include <new>
#include <vector>

#include "common/codec_table.h"
#include "common/fourcc.h"
#include "detect/contact_sheet.h"
#include "writer/preview_reader.h"
#include "writer/output_file.h"

namespace {

constexpr char kSheetExtension[] = ".png";

}  // namespace

std::string contactSheetPath(const std::string& outputPath) {
  const std::size_t slash = outputPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = outputPath.find_last_of('.');
  // A dot that starts the name (".avi") begins no extension.
  if (dot == std::string::npos || dot <= nameStart) return outputPath + kSheetExtension;
  return outputPath.substr(0, dot) + kSheetExtension;
}

void runContactSheetStage(const RunPlan& plan, const std::string& inputPath, const std::string& outputPath,
                          int previewFd) {
  const std::string sheetPath = contactSheetPath(outputPath);
  // Whatever ends the stage without a new sheet, an older one must not stay
  // beside the new preview as if it were its sheet.
  const std::vector<std::string> keep = {inputPath, outputPath};
  dropOlderSheet(sheetPath, keep);
  if (!usablePictureSize(plan.width, plan.height)) {
    std::printf("No contact sheet: the picture size is not known.\n");
    return;
  }
  const PreviewReader preview(previewFd);
  if (!preview.ok()) {
    std::printf("No contact sheet: the preview cannot be read back (%s).\n", preview.failure().c_str());
    return;
  }
  const std::vector<std::size_t> picks = contactSheetPicks(preview.keyframeCount());
  const std::vector<PreviewChunk> picked = preview.keyframesAt(picks);
  // A keyframe without the parameter sets its codec needs is shown with the
  // last ones an earlier pick carried; the first pick is the preview's
  // first keyframe, which carries them.
  const CodecInfo* codec = findCodec(plan.codec);
  const StreamSyntax* syntax = codec != nullptr ? codec->syntax : nullptr;
  std::vector<std::uint8_t> parameterSets;
  auto keyframeAt = [&](std::size_t i, std::vector<std::uint8_t>& payload) {
    // A pick the index no longer gives (the file changed) leaves its tile dark.
    if (i >= picked.size() || !preview.read(picked[i], payload)) return false;
    if (syntax == nullptr || syntax->lacksParameterSets == nullptr) return true;
    if (!syntax->lacksParameterSets(payload.data(), payload.size())) {
      syntax->keepParameterSets(payload.data(), payload.size(), parameterSets);
    } else {
      payload.insert(payload.begin(), parameterSets.begin(), parameterSets.end());
    }
    return true;
  };
  ContactSheet sheet;
  try {
    sheet = makeContactSheet(plan.codec, plan.width, plan.height, picks.size(), keyframeAt);
  } catch (const std::bad_alloc&) {
    // A huge picture size; the preview is written all the same.
    std::printf("No contact sheet: not enough memory.\n");
    return;
  }
  switch (sheet.status) {
    case SheetStatus::Made:
      break;
    case SheetStatus::NoSize:
      std::printf("No contact sheet: the picture size is not known.\n");
      return;
    case SheetStatus::NoKeyframes:
      std::printf("No contact sheet: the preview holds no keyframes.\n");
      return;
    case SheetStatus::NoDecoder:
      std::printf("No contact sheet: there is no decoder for codec %s.\n", fourccText(plan.codec).c_str());
      return;
    case SheetStatus::NoLibrary:
      std::printf("No contact sheet: libavcodec could not be loaded (%s).\n", sheet.failure.c_str());
      return;
    case SheetStatus::NoMemory:
      std::printf("No contact sheet: not enough memory.\n");
      return;
    case SheetStatus::EncodeFailed:
      std::printf("No contact sheet: the PNG encoder failed.\n");
      return;
  }
  std::string failure;
  if (!stageSheet(sheetPath, sheet.png, keep, failure)) {
    std::printf("Writing contact sheet %s failed: %s\n", sheetPath.c_str(), failure.c_str());
    return;
  }
  const std::size_t tiles = picks.size();
  if (sheet.darkTiles == 0) {
    std::printf("Contact sheet of %zu keyframes written to %s.\n", tiles, sheetPath.c_str());
  } else {
    std::printf("Contact sheet of %zu keyframes (%zu not decodable) written to %s.\n", tiles, sheet.darkTiles,
                sheetPath.c_str());
  }
}
