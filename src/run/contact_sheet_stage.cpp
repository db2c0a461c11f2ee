// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/contact_sheet_stage.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "common/codec_table.h"
#include "common/fourcc.h"
#include "detect/contact_sheet.h"
#include "writer/preview_reader.h"
#include "writer/output_file.h"
#include "run/run_report.h"
#include "run/sheet_report_lines.h"

namespace {


}  // namespace

namespace {

// Makes a PNG contact sheet out of the preview, read back through its file descriptor, and stages
// it with the preview's output. Frames are picked first and paired with the keyframes before them,
// then labels and heading are written, and the sheet maker fetches the payloads through a callback
// that walks the index once. A stage that cannot make a sheet reports one line and returns, so the
// preview itself does not depend on it.
constexpr char kSheetExtension[] = ".png";
constexpr char kNoAudio[] = "no audio";

// A frame rate with the digits it needs: "25", "24.5", "29.97".
std::string rateText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", rate);
  // Three decimals are always printed, so the zeros removed stand after the point: "25.000"
  // becomes "25." and then "25", while "23.976" keeps its digits.
  std::string shown = text;
  while (!shown.empty() && shown.back() == '0') shown.pop_back();
  if (!shown.empty() && shown.back() == '.') shown.pop_back();
  return shown;
}

}  // namespace

std::vector<std::string> sheetTileLabels(const std::vector<SheetTile>& tiles, double frameRate,
                                         std::uint64_t framesBefore) {
  std::vector<std::string> labels;
  for (const SheetTile& tile : tiles) {
    // Tile frames count from the start of the preview; adding the frames before it gives times in
    // the whole film. With 250 frames before, tile frame 50 at 25 fps is labelled for second 12.
    const double frame = static_cast<double>(framesBefore + tile.frame);
    labels.push_back(sheetTimeLabel(frameRate > 0 ? frame / frameRate : 0.0));
  }
  return labels;
}

std::vector<std::string> sheetHeading(const RunPlan& plan, const std::string& inputPath, std::size_t frames,
                                      std::uint64_t framesBefore) {
  const std::size_t slash = inputPath.find_last_of('/');
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  // A rate of zero would divide by zero, so the length is then shown as 0.
  const double seconds = plan.frameRate > 0 ? static_cast<double>(frames) / plan.frameRate : 0.0;
  std::string audio = kNoAudio;
  if (plan.withAudio()) {
    audio = plan.audio.name + " audio";
    if (plan.audio.sampleRate > 0) audio += " " + std::to_string(plan.audio.sampleRate) + " Hz";
  }
  // The start time appears only when frames precede this preview.
  const std::string from =
      framesBefore > 0 && plan.frameRate > 0
          ? " from " + sheetTimeLabel(static_cast<double>(framesBefore) / plan.frameRate)
          : "";
  const std::string kept = "kept " + sheetTimeLabel(seconds) + " (" + std::to_string(frames) + " frames)" + from +
                           "  " + fourccText(plan.codec) + " " + std::to_string(plan.width) + "x" +
                           std::to_string(plan.height) + " " + rateText(plan.frameRate) + " fps  " + audio;
  return {name, kept};
}

// "out/clip.avi" gives "out/clip.png". In "dir.v2/clip" the last dot belongs to the directory,
// before the name starts, so the extension is appended: "dir.v2/clip.png".
std::string contactSheetPath(const std::string& outputPath) {
  const std::size_t slash = outputPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = outputPath.find_last_of('.');
  // A dot that starts the name (".avi") begins no extension.
  if (dot == std::string::npos || dot <= nameStart) return outputPath + kSheetExtension;
  return outputPath.substr(0, dot) + kSheetExtension;
}

// Any status but Made ends in its own report line with nothing staged. For a made sheet, `keep`
// carries the input and output paths along to the staging call, and `failure` brings back the
// reason when staging does not succeed.
void stageMadeSheet(const ContactSheet& sheet, const RunPlan& plan, std::size_t tiles, const std::string& sheetPath,
                    const std::vector<std::string>& keep, PreviewOutput& output) {
  switch (sheet.status) {
    case SheetStatus::Made:
      break;
    case SheetStatus::NoSize:
      runReport().tell(kNoSheetSize);
      return;
    case SheetStatus::NoKeyframes:
      runReport().tell(kNoSheetKeyframes);
      return;
    case SheetStatus::NoDecoder:
      runReport().tell(kNoSheetDecoder, {fourccText(plan.codec)});
      return;
    case SheetStatus::NoLibrary:
      runReport().tell(kNoSheetLibrary, {sheet.failure});
      return;
    case SheetStatus::NoMemory:
      runReport().tell(kNoSheetMemory);
      return;
    case SheetStatus::EncodeFailed:
      runReport().tell(kNoSheetEncoder);
      return;
  }
  std::string failure;
  if (!output.stageSheet(sheetPath, sheet.png, keep, failure)) {
    runReport().tell(kSheetFailed, {sheetPath, failure});
    return;
  }
  if (sheet.darkTiles == 0) {
    runReport().tell(kSheetWritten, {tiles, sheetPath, 0});
  } else {
    runReport().tell(kSheetWrittenDark, {tiles, sheet.darkTiles, sheetPath});
  }
}

void runContactSheetStage(const RunPlan& plan, const std::string& inputPath, const std::string& outputPath,
                          int previewFd, PreviewOutput& output, std::uint64_t framesBefore, int turn) {
  const std::string sheetPath = contactSheetPath(outputPath);
  // Whatever ends the stage without a new sheet, an older one must not stay
  // beside the new preview as if it were its sheet.
  const std::vector<std::string> keep = {inputPath, outputPath};
  // Done before the first check that can return, so that every early exit below has it behind it.
  output.dropOlderSheet(sheetPath, keep);
  if (!usablePictureSize(plan.width, plan.height)) {
    runReport().tell(kNoSheetSize);
    return;
  }
  const PreviewReader preview(previewFd);
  if (!preview.ok()) {
    runReport().tell(kNoSheetReadBack, {preview.failure()});
    return;
  }
  SheetContent content;
  const std::vector<std::size_t> shown = contactSheetFrames(preview.frameCount(), preview.firstKeyframe());
  const std::vector<std::size_t> keyframes = preview.keyframesBefore(shown);
  // A frame the index no longer gives (the file changed) has no tile.
  for (std::size_t i = 0; i < shown.size() && i < keyframes.size() && keyframes[i] <= shown[i]; ++i) {
    // The loop stops at the first pair that does not hold, so later tiles are dropped with it.
    // Labels are made from the tiles that remain and match them one to one.
    content.tiles.push_back({keyframes[i], shown[i]});
  }
  content.labels = sheetTileLabels(content.tiles, plan.frameRate, framesBefore);
  content.heading = sheetHeading(plan, inputPath, preview.frameCount(), framesBefore);
  // A keyframe without the parameter sets its codec needs is shown with the
  // last ones an earlier keyframe carried; the first tile's keyframe is the
  // preview's first, which carries them.
  const CodecInfo* codec = findCodec(plan.codec);
  // Stays null for a codec without a table row; payloads are then passed on as read.
  const StreamSyntax* syntax = codec != nullptr ? codec->syntax : nullptr;
  std::vector<std::uint8_t> parameterSets;
  // The frames are asked for in ascending order: one walk through the index.
  PreviewReader::FrameWalk walk(preview);
  std::size_t position = 0;
  bool keyframe = false;
  PreviewChunk chunk;
  // The first step is taken here, because frameAt compares `position` with the wanted frame before
  // it walks on.
  bool walked = walk.next(position, keyframe, chunk);
  // Gives the payload of one frame, or false when the walk has ended, has passed that frame or
  // cannot read it. The walk goes forward only, so a frame below `position` is out of reach.
  auto frameAt = [&](std::size_t frame, bool first, std::vector<std::uint8_t>& payload) {
    while (walked && position < frame) walked = walk.next(position, keyframe, chunk);
    if (!walked || position != frame || !preview.read(chunk, payload)) return false;
    // Parameter sets are looked after only for payloads asked for with `first`, and only where the
    // codec's syntax can tell that they are missing.
    if (!first || syntax == nullptr || syntax->lacksParameterSets == nullptr) return true;
    if (!syntax->lacksParameterSets(payload.data(), payload.size())) {
      // A keyframe with its own sets renews the store, so a later one without them gets the most
      // recent.
      syntax->keepParameterSets(payload.data(), payload.size(), parameterSets);
    } else {
      // The sets go in front, since a decoder must have them before the picture that refers to
      // them.
      payload.insert(payload.begin(), parameterSets.begin(), parameterSets.end());
    }
    return true;
  };
  ContactSheet sheet;
  try {
    // frameAt holds references to the walk, the reader and the stored sets, all locals of this
    // function, so it must not be kept beyond this call.
    sheet = makeContactSheet(plan.codec, plan.width, plan.height, content, frameAt, turn);
  } catch (const std::bad_alloc&) {
    // A huge picture size; the preview is written all the same.
    runReport().tell(kNoSheetMemory);
    return;
  }
  stageMadeSheet(sheet, plan, content.tiles.size(), sheetPath, keep, output);
}
