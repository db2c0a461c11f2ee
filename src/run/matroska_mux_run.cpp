// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/matroska_mux_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "run/container_preview_run.h"
#include "run/matroska_sheet_stage.h"
#include "run/progress_pace.h"
#include "run/reference_chain.h"
#include "writer/matroska_mux_writer.h"
#include "writer/output_file.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

constexpr double kMsPerSecond = 1000.0;
// Audio met before the start keyframe is held back this many frames, for
// those that play after its time.
constexpr std::size_t kHeldAudioUnits = 64;
// The tag of a format named by its name alone (WAVE_FORMAT_EXTENSIBLE), for
// the contact sheet's heading.
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// The last string names the values handed to `tell`, in order. A line may carry more values than
// its text prints: kSizeIs prints two and has "how" as a third.
constexpr ReportLine kMuxedAs{"muxed_as", ReportTopic::Note,
                              "Its video is %s, which an AVI cannot carry: the preview is written as a %s file.\n",
                              "video preview_container"};
constexpr ReportLine kSizeIs{"size", ReportTopic::PictureSize, "Resolution is %u x %u.\n", "width height how"};
constexpr ReportLine kMuxAudioDetected{"audio", ReportTopic::Audio, "Audio stream detected: Codec %s, samplerate %d.\n",
                                    "format sample_rate"};
constexpr ReportLine kMuxAudioNotDetected{"audio_none", ReportTopic::Audio, "Audio stream not detected.\n", "format how"};
constexpr ReportLine kMuxAudioNotAsked{"audio_not_asked", ReportTopic::Audio, "Audio extraction not enabled.\n",
                                    "format how"};
constexpr ReportLine kAudioRefused{"audio_refused", ReportTopic::Audio, "%s\n", "text"};
constexpr ReportLine kSizeUnusable{"size_unusable", ReportTopic::Refusal,
                                   "Cannot make a playable preview at %u x %u; give the resolution with -h and -v.\n",
                                   "width height"};
// The copy's end: the line that ends the progress line, and the counters.
constexpr ReportLine kMuxCopyEnd{"copied", ReportTopic::Counters, "\n",
                              "key_kept key_skipped delta_kept delta_skipped audio_kept audio_skipped movie_bytes "
                              "frames_kept frames_skipped"};
constexpr ReportLine kTooFewKeyframes{"too_few_keyframes", ReportTopic::Refusal,
                                      "There are less than %d keyframes in this file.\n", "start_keyframe"};

// Tells the reason, drops the unfinished output and gives Failed, so that a caller can return the
// result directly. It is for failures after the output was opened.
StageOutcome writeFailed(PreviewOutput& output, const std::string& outputPath, const std::string& reason) {
  runReport().tell(kWriteFailed, {outputPath, reason});
  output.discard();
  return StageOutcome::Failed;
}

// WebM holds VP8, VP9 and AV1 with Opus or Vorbis; anything else needs the
// whole of Matroska.
bool webmCarries(const MatroskaCodecRow* video, const MatroskaCodecRow* audio) {
  const auto webm = [](const MatroskaCodecRow* row) {
    return row == nullptr || row->matroskaOnly();
  };
  return webm(video) && webm(audio);
}

}  // namespace

// The container must already have a video track and its codec row, as both are used without a
// test. The size is settled before the output is opened, the streams are added before the header,
// and the writer finishes before the sheet is made and the output committed.
StageOutcome writeMatroskaPreview(MatroskaContainer& container, const Options& options, const InputFile& input,
                                  const std::string& inputPath, const std::string& outputPath, PreviewOutput& output) {
  const MatroskaTrack& video = *container.videoTrack();
  const ContainerFacts& facts = container.facts();
  const MatroskaCodecRow* audioRow = options.audioRequested ? container.audioRow() : nullptr;
  // From here on a null `audio` stands for both "not asked for" and "no usable row"; the steps
  // below test it alone.
  const MatroskaTrack* audio = audioRow != nullptr ? container.audioTrack() : nullptr;
  if (audioRow == nullptr) audio = nullptr;
  const bool webm = webmCarries(container.videoRow(), audioRow);
  runReport().tell(kMuxedAs, {container.videoRow()->name, webm ? "WebM" : "Matroska"});
  // Each dimension falls back by itself: a given width of 640 with no height is paired with the
  // height from the file's facts.
  const std::uint32_t width = options.width != 0 ? options.width : facts.width;
  const std::uint32_t height = options.height != 0 ? options.height : facts.height;
  runReport().tell(kSizeIs, {width, height, options.width != 0 ? "-h -v" : "header"});
  if (options.audioRequested) {
    if (audio != nullptr) {
      runReport().tell(kMuxAudioDetected, {audioRow->muxName, static_cast<int>(std::lround(audio->samplingFrequency))});
    } else {
      if (!facts.audioRefusal.empty()) runReport().tell(kAudioRefused, {facts.audioRefusal});
      runReport().tell(kMuxAudioNotDetected, {"none", "none"});
    }
  } else {
    runReport().tell(kMuxAudioNotAsked, {"none", "none"});
  }
  runReport().tell(kBlankLine);
  // Refused before the output is opened, so there is nothing to discard on this path.
  if (width == 0 || height == 0) {
    runReport().tell(kSizeUnusable, {width, height});
    return StageOutcome::Failed;
  }
  if (!output.open(outputPath, input.descriptor())) return StageOutcome::Failed;
  MatroskaMuxWriter writer(output.descriptor(), webm);
  MuxedStream videoStream;
  videoStream.codecName = container.videoRow()->muxName;
  videoStream.video = true;
  videoStream.width = width;
  videoStream.height = height;
  videoStream.extradata = video.codecPrivate;
  const int videoIndex = writer.addStream(videoStream);
  int audioIndex = -1;
  double audioLead = 0.0;  // the CodecDelay the reader took off the audio's times, in seconds
  if (audio != nullptr) {
    MuxedStream audioStream;
    audioStream.codecName = audioRow->muxName;
    audioStream.sampleRate = static_cast<std::uint32_t>(std::lround(audio->samplingFrequency));
    audioStream.channels = static_cast<std::uint16_t>(audio->channels);
    audioStream.extradata = audio->codecPrivate;
    // The frames keep their blocks' own times; the decoder's delay is the
    // one the codec's private data states (Opus's pre-skip).
    audioLead = static_cast<double>(audio->codecDelayNs) / 1e9;
    audioIndex = writer.addStream(audioStream);
  }
  // The tests run left to right, so the header is written only once each stream added has got an
  // index that is not negative.
  if (videoIndex < 0 || (audio != nullptr && audioIndex < 0) || !writer.writeHeader()) {
    return writeFailed(output, outputPath, writer.failure());
  }

  PreviewCounters counters;
  ProgressPace pace;
  // Whether the last progress line printed already shows the current counters. The `continue`
  // paths in the loop change no counter, so they may leave it alone.
  bool shownAll = true;
  bool started = false;
  // A loss spoils only the references it took (VP9's slots); where they
  // cannot be followed it breaks the chain to the next keyframe.
  ReferenceChain chain(container.videoRow()->referenceSlots ? ReferenceModel::Vp9Slots : ReferenceModel::None,
                       nullptr, {}, facts.frameRate);
  // The start keyframe's time in the source. It is taken off each time written, which puts that
  // keyframe at 0 ms in the preview.
  double startTime = 0.0;
  std::int32_t keyframesSeen = 0;
  std::deque<ContainerUnit> held;
  std::vector<SheetSourceFrame> written;  // the video frames, for the contact sheet
  // False means that a write failed and the run must end; a frame left out is counted as skipped
  // and gives true. It relies on `startTime` being set, so it is called only once the start
  // keyframe is found.
  const auto writeAudio = [&](const ContainerUnit& unit) {
    // Puts back the delay the reader took off: a unit at 1.0 s with a delay of 6500000 ns has a
    // block time of 1.0065 s.
    const double blockTime = unit.time + audioLead;
    // A frame that still plays at the start keyframe's time is kept.
    if (unit.lost || !unit.timed || blockTime + unit.duration <= startTime) {
      ++counters.audioSkipped;
      return true;
    }
    // With the start keyframe at 12.5 s, a block at 12.54 s is written at 40 ms.
    const auto ms = static_cast<std::int64_t>(std::llround((blockTime - startTime) * kMsPerSecond));
    if (!writer.writeFrame(audioIndex, unit.payload.data(), unit.payload.size(), ms, true)) return false;
    ++counters.audioWritten;
    counters.bytesWritten += unit.payload.size();
    return true;
  };
  ContainerUnit unit;
  while (container.next(unit)) {
    // Tested before a unit is handled, so the frame that reaches a limit is still written whole:
    // with a byte limit of 1000 and 990 written, the next frame goes in whatever its size. With a
    // keyframe limit of 3, the third keyframe is the last frame copied.
    if (counters.keyWritten >= options.keyframeLimit || counters.bytesWritten >= options.byteLimit) break;
    if (unit.kind == StreamKind::Audio) {
      if (audio == nullptr) continue;
      if (!started) {
        held.push_back(std::move(unit));
        // The oldest frame goes first, being the least likely to reach the start keyframe's time.
        // Frames dropped here are not counted as skipped.
        if (held.size() > kHeldAudioUnits) held.pop_front();
        continue;
      }
      if (!writeAudio(unit)) return writeFailed(output, outputPath, writer.failure());
    } else {
      // The count is raised only when the keyframe is whole and has a time, so damaged ones do not
      // use up a number: with a start keyframe of 2, a lost keyframe between two whole ones is
      // passed over and the second whole one starts the copy.
      if (unit.keyframe && !unit.lost && unit.timed && ++keyframesSeen == options.startKeyframe && !started) {
        started = true;
        // Set before the held audio is written, since `writeAudio` measures against it. That audio
        // goes in ahead of the keyframe itself, which is written further down in this same pass.
        startTime = unit.time;
        for (const ContainerUnit& a : held) {
          if (!writeAudio(a)) return writeFailed(output, outputPath, writer.failure());
        }
        held.clear();
      }
      if (!started) continue;
      if (!unit.timed) unit.lost = true;  // nowhere to put it: as good as lost
      // Each video unit from the start keyframe on passes through the chain, lost ones included,
      // because the chain has to learn of a loss to judge the frames that refer to it.
      if (!chain.keep(unit, unit.payload.data(), unit.payload.size())) {
        ++(unit.keyframe ? counters.keySkipped : counters.deltaSkipped);
      } else {
        const auto ms = static_cast<std::int64_t>(std::llround((unit.time - startTime) * kMsPerSecond));
        if (!writer.writeFrame(videoIndex, unit.payload.data(), unit.payload.size(), ms, unit.keyframe)) {
          return writeFailed(output, outputPath, writer.failure());
        }
        ++(unit.keyframe ? counters.keyWritten : counters.deltaWritten);
        counters.bytesWritten += unit.payload.size();
        // Noted only after the write succeeded, so the contact sheet's list holds just the frames
        // that are in the preview.
        if (options.contactSheet) written.push_back({container.given() - 1, unit.keyframe});
      }
    }
    shownAll = pace.due();
    if (shownAll) printProgress(counters);
  }
  // The pace may have held back the last update; this brings the progress line up to the final
  // counters.
  if (!shownAll) printProgress(counters);
  // Told even when no start keyframe was found: its line break ends the progress line before the
  // refusal is printed.
  runReport().tell(kMuxCopyEnd, {counters.keyWritten, counters.keySkipped, counters.deltaWritten, counters.deltaSkipped,
                              counters.audioWritten, counters.audioSkipped, counters.bytesWritten,
                              counters.keyWritten + counters.deltaWritten, counters.keySkipped + counters.deltaSkipped});
  // The output holds no frame at this point, only what the header wrote, so it is discarded.
  if (!started) {
    output.discard();
    runReport().tell(kTooFewKeyframes, {options.startKeyframe});
    return StageOutcome::Failed;
  }
  runReport().tell(kBytesWritten, {counters.bytesWritten, counters.bytesWritten / 1048576.0});
  // Must come before the commit, so that a failure here still ends in a discard and not in a
  // preview under its final name.
  if (!writer.finish()) return writeFailed(output, outputPath, writer.failure());
  if (options.contactSheet) {
    RunPlan plan;
    plan.codec = container.videoRow()->sheetCode;
    plan.width = static_cast<std::uint16_t>(width);
    plan.height = static_cast<std::uint16_t>(height);
    // A frame rate given in the options goes before the one from the file's facts.
    plan.frameRate = options.frameRate != 0.0 ? options.frameRate : facts.frameRate;
    if (audio != nullptr) {
      plan.audio.formatTag = kWaveFormatExtensible;
      plan.audio.name = audioRow->muxName;
      plan.audio.sampleRate = static_cast<std::uint32_t>(std::lround(audio->samplingFrequency));
    }
    // The number of frames ahead of the preview's start, reckoned from time: a start at 2.0 s and
    // 25 frames a second gives 50. A negative start time counts as 0, since the result is
    // unsigned.
    const auto framesBefore = static_cast<std::uint64_t>(std::llround(std::max(0.0, startTime) * plan.frameRate));
    runMatroskaSheetStage(container, written, plan, inputPath, outputPath, framesBefore, output);
  }
  std::string failure;
  // The preview is told as written only after the commit has succeeded; until then a run can still
  // end as failed.
  if (!output.commit(failure)) {
    runReport().tell(kOutputFailed, {outputPath, failure});
    return StageOutcome::Failed;
  }
  runReport().tell(kPreviewWritten, {outputPath});
  return StageOutcome::Done;
}
