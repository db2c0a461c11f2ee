// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/container_preview_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "audio/silence_frames.h"
#include "common/codec_table.h"
#include "detect/keyframe_check.h"
#include "run/contact_sheet_stage.h"
#include "run/progress_pace.h"
#include "run/reference_chain.h"
#include "run/run_plan.h"
#include "run/start_decode_check.h"
#include "run/stream_form.h"
#include "writer/avi_writer.h"
#include "writer/output_file.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kSampleProgress{"progress", ReportTopic::Progress,
                                     "%d/%d frames written/skipped (%d/%d key, %d/%d delta, %d/%d audio).\r",
                                     "written skipped key_kept key_skipped delta_kept delta_skipped audio_kept "
                                     "audio_skipped"};
// How the container's size was found its reader has told before.
constexpr ReportLine kSizeIs{"size", ReportTopic::PictureSize, "Resolution is %d x %d.\n", "width height"};
constexpr ReportLine kAudioRefused{"audio_refused", ReportTopic::Audio, "%s\n", "refusal format how"};
constexpr ReportLine kTooFewKeyframes{"too_few_keyframes", ReportTopic::Refusal,
                                      "There are less than %d keyframes in this file.\n", "start_keyframe"};
constexpr ReportLine kSizeUnusable{"size_unusable", ReportTopic::Refusal,
                                   "Cannot make a playable preview at %d x %d; give the resolution with -h and -v.\n",
                                   "width height"};
constexpr ReportLine kRotation{
    "rotation", ReportTopic::Note,
    "The picture is meant to be turned %d degrees clockwise; an AVI cannot carry that, so players will show it "
    "unturned.\n",
    "degrees"};

}  // namespace

void printProgress(const PreviewCounters& c) {
  runReport().tell(kSampleProgress, {static_cast<int>(c.keyWritten + c.deltaWritten + c.audioWritten),
                                     static_cast<int>(c.keySkipped + c.deltaSkipped + c.audioSkipped),
                                     static_cast<int>(c.keyWritten), static_cast<int>(c.keySkipped),
                                     static_cast<int>(c.deltaWritten), static_cast<int>(c.deltaSkipped),
                                     static_cast<int>(c.audioWritten), static_cast<int>(c.audioSkipped)});
}

namespace {

// Audio that ends this little before the start keyframe is shown still
// plays with it (the encoder's priming ends right at a first keyframe).
constexpr double kAudioLeadSeconds = 0.001;
// Audio met before the start keyframe is held back this many units, for
// those that play on past its time.
constexpr std::size_t kHeldAudioUnits = 64;

StageOutcome writeFailed(const std::string& outputPath, const std::string& reason) {
  runReport().tell(kWriteFailed, {outputPath, reason});
  return StageOutcome::Failed;
}

// The plan from the switches and what the index states; the lines say
// where each value came from.
RunPlan planFor(const Options& options, const ContainerFacts& facts) {
  RunPlan plan;
  plan.codec = facts.codec;
  if (options.width != 0 && options.height != 0) {
    plan.width = options.width;
    plan.height = options.height;
    runReport().tell(kSizeGiven, {plan.width, plan.height, "-h -v"});
  } else {
    plan.width = facts.width;
    plan.height = facts.height;
    runReport().tell(kSizeIs, {plan.width, plan.height});
  }
  if (options.frameRate != 0.0) {
    plan.frameRate = options.frameRate;
    runReport().tell(kRateGiven, {plan.frameRate, "-r"});
  } else if (usableFrameRate(facts.frameRate)) {
    plan.frameRate = facts.frameRate;
    runReport().tell(kRateIs, {plan.frameRate, "container"});
  } else {
    plan.frameRate = kDefaultFrameRate;
    runReport().tell(kRateDefault, {kDefaultFrameRate, "default"});
  }
  plan.audioRequested = options.audioRequested;
  if (options.audioRequested) {
    if (facts.audio.present()) {
      plan.audio = facts.audio;
    } else if (!facts.audioRefusal.empty()) {
      runReport().tell(kAudioRefused, {facts.audioRefusal, "none", "none"});
    }
  }
  plan.startKeyframe = options.startKeyframe;
  plan.keepTimeline = options.keepTimeline;
  plan.keyframeLimit = options.keyframeLimit;
  plan.byteLimit = options.byteLimit;
  plan.videoForm = facts.videoForm;
  return plan;
}

// The first keyframe written, as a decoder takes it on its own: in stream
// form with the parameter sets in front, and the decoder headers the index
// keeps apart when it does not begin with them.
std::vector<std::uint8_t> firstKeyframe(const CodecInfo& row, const RunPlan& plan, const ContainerFacts& facts,
                                        const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out = decodableKeyframe(row, plan.videoForm, payload.data(), payload.size());
  if (out.empty()) out = payload;
  const std::vector<std::uint8_t>& headers = facts.keyframeHeaders;
  if (headers.empty()) return out;
  const bool opensWithThem = out.size() >= headers.size() && std::memcmp(out.data(), headers.data(), headers.size()) == 0;
  if (!opensWithThem) out.insert(out.begin(), headers.begin(), headers.end());
  return out;
}

StageOutcome copySamples(Container& reader, const RunPlan& plan, const InputFile& input,
                         const std::string& outputPath, PreviewOutput& output) {
  const ContainerFacts& facts = reader.facts();
  if (!output.open(outputPath, input.descriptor())) return StageOutcome::Failed;
  AviWriter writer(output.descriptor());
  writer.setCodec(previewCodeOf(plan.codec));
  writer.setFrameSize(plan.width, plan.height);
  writer.setFrameRate(plan.frameRate);
  if (plan.withAudio()) {
    runReport().tell(kAudioDetected, {plan.audio.name, plan.audio.reportedBitrate,
                                      static_cast<std::int32_t>(plan.audio.sampleRate)});
  } else {
    runReport().tell(plan.audioRequested ? kAudioNotDetected : kAudioNotAsked, {"none", "none"});
  }
  writer.setAudioFormat(plan.withAudio() ? plan.audio : AudioFormat{});
  if (!writer.writeHeader()) return writeFailed(outputPath, writer.failure());

  const CodecInfo& row = *findCodec(plan.codec);
  PreviewCounters counters;
  ProgressPace pace;
  bool started = false;
  // A loss that took no picture another refers to leaves the chain as it
  // was; otherwise it is broken to the next keyframe.
  ReferenceChain chain(row.syntax != nullptr && row.syntax->frameNumber != nullptr
                           ? ReferenceModel::FrameNumbers
                           : ReferenceModel::None,
                       row.syntax, plan.videoForm.parameterSets, plan.frameRate);
  double startTime = 0.0;
  std::int32_t keyframesSeen = 0;
  ContainerUnit unit;
  bool shownAll = true;  // the latest counts are on the console
  auto report = [&]() {
    shownAll = pace.due();
    if (shownAll) printProgress(counters);
  };
  double startDecodeTime = 0.0;
  std::int64_t slots = 0;  // video frames the preview holds so far
  bool picturesTimed = false;  // the last picture read had its decode time
  // With -l a video frame not kept is written as a dropped frame, an
  // empty chunk, so that the pictures after it keep their times.
  auto skipVideo = [&](bool keyframe) {
    ++(keyframe ? counters.keySkipped : counters.deltaSkipped);
    ++slots;
    return !plan.keepTimeline || writer.appendChunk(nullptr, 0, ChunkKind::DeltaFrame);
  };
  // With -l a stream of variable rate keeps its pictures at their times:
  // where the decode times leave frame slots of the nominal rate empty,
  // dropped frames fill them.
  auto fillSlotsTo = [&](const ContainerUnit& picture) {
    if (!plan.keepTimeline || !picture.timed) return true;
    const auto slot = static_cast<std::int64_t>(std::floor((picture.decodeTime - startDecodeTime) * plan.frameRate + 0.5));
    for (; slots < slot; ++slots) {
      if (!writer.appendChunk(nullptr, 0, ChunkKind::DeltaFrame)) return false;
      ++counters.deltaSkipped;
    }
    return true;
  };
  // The first keyframes written are decoded on their own as they go (with
  // the parameter sets in force in front, where those travel apart): a
  // preview none of whose first keyframes decodes cleanly shows nothing
  // (its parameter sets lost with a damaged index, or damaged themselves,
  // another codec's data), and is refused. A keyframe that states its size
  // is decoded at that size, which players take over the header's (-h and
  // -v given for such a stream change only the header). Without a decoder
  // only the parameter sets are looked for.
  const StreamSyntax* syntax = row.syntax;
  const bool setsApart =
      syntax != nullptr && syntax->lacksParameterSets != nullptr && syntax->keepParameterSets != nullptr;
  std::vector<std::uint8_t> setsInForce;
  bool keyframeDecodes = false;
  bool setsMissing = false;  // a keyframe lacked them, and none were known
  int keyframesChecked = 0;
  std::deque<ContainerUnit> heldAudio;  // before the start keyframe
  // With -l a lost audio frame becomes a silent one where the format has
  // them (MPEG audio: each sample of the index is one frame).
  SilenceFrames silence(plan.audio);
  std::vector<std::uint8_t> silentFrame;
  auto writeAudio = [&](const ContainerUnit& audio) {
    if (audio.timed && audio.time + audio.duration + kAudioLeadSeconds <= startTime) return true;
    if (audio.lost) {
      ++counters.audioSkipped;
      if (!plan.keepTimeline || !silence.ready()) return true;
      silence.next(silentFrame);
      return writer.appendChunk(silentFrame.data(), static_cast<std::uint32_t>(silentFrame.size()), ChunkKind::Audio);
    }
    silence.learn(audio.payload.data(), static_cast<std::uint32_t>(audio.payload.size()));
    if (!writer.appendChunk(audio.payload.data(), static_cast<std::uint32_t>(audio.payload.size()), ChunkKind::Audio)) {
      return false;
    }
    ++counters.audioWritten;
    counters.bytesWritten += audio.payload.size();
    return true;
  };
  // Damage the reader met, told as holes; stretches that meet are one.
  ByteStretch hole;
  const auto tellHole = [&]() {
    if (hole.length != 0) runReport().tell(kHole, {hole.offset, hole.length, false});
    hole = ByteStretch{};
  };
  const auto noteDamage = [&]() {
    for (const ByteStretch& stretch : reader.takeDamage()) {
      if (hole.length != 0 && stretch.offset <= hole.offset + hole.length) {
        hole.length = std::max(hole.offset + hole.length, stretch.offset + stretch.length) - hole.offset;
        continue;
      }
      tellHole();
      hole = stretch;
    }
  };
  while (reader.next(unit)) {
    noteDamage();
    if (counters.keyWritten >= plan.keyframeLimit || counters.bytesWritten >= plan.byteLimit) break;
    if (unit.kind == StreamKind::Video) {
      if (unit.keyframe && !unit.lost && ++keyframesSeen == plan.startKeyframe && !started) {
        started = true;
        startTime = unit.time;
        startDecodeTime = unit.decodeTime;
        for (const ContainerUnit& audio : heldAudio) {
          if (!writeAudio(audio)) return writeFailed(outputPath, writer.failure());
        }
        heldAudio.clear();
      }
      if (!started) {
        // Sound without times (the media data's own, without the index)
        // is held only from the picture before the start keyframe on: it
        // lies beside the pictures it plays with.
        if (!heldAudio.empty() && !heldAudio.back().timed) heldAudio.clear();
        continue;
      }
      if (!fillSlotsTo(unit)) return writeFailed(outputPath, writer.failure());
      if (!unit.lost) picturesTimed = unit.timed;
      std::vector<std::uint8_t> payload;
      const bool checking = !unit.lost && unit.keyframe && !keyframeDecodes && keyframesChecked < kCheckedKeyframes;
      std::vector<std::uint8_t> alone;  // a later keyframe as a decoder takes it on its own
      if (!unit.lost) {
        payload = unit.keyframe && counters.keyWritten == 0
                      ? firstKeyframe(row, plan, facts, unit.payload)
                      : inStreamForm(row, plan.videoForm, unit.payload.data(), unit.payload.size());
        if (checking && counters.keyWritten != 0) alone = firstKeyframe(row, plan, facts, unit.payload);
        if (payload.empty()) payload = std::move(unit.payload);
      }
      if (!chain.keep(unit, payload.data(), payload.size())) {
        // With times, the frames a loss took are filled in by the next
        // picture's time, which is known to have been lost with it.
        if (unit.lost && picturesTimed) {
          ++counters.deltaSkipped;
          report();
          continue;
        }
        if (!skipVideo(unit.keyframe)) return writeFailed(outputPath, writer.failure());
        report();
        continue;
      }
      if (!writer.appendChunk(payload.data(), static_cast<std::uint32_t>(payload.size()),
                              unit.keyframe ? ChunkKind::Keyframe : ChunkKind::DeltaFrame)) {
        return writeFailed(outputPath, writer.failure());
      }
      if (checking) {
        ++keyframesChecked;
        std::vector<std::uint8_t> decoded = alone.empty() ? payload : alone;
        bool hasSets = true;
        if (setsApart) {
          syntax->keepParameterSets(payload.data(), payload.size(), setsInForce);
          if (syntax->lacksParameterSets(decoded.data(), decoded.size())) {
            decoded.insert(decoded.begin(), setsInForce.begin(), setsInForce.end());
            hasSets = !setsInForce.empty();
          }
          setsMissing = setsMissing || !hasSets;
        }
        PictureSize size{static_cast<std::uint32_t>(plan.width), static_cast<std::uint32_t>(plan.height)};
        PictureSize stated;
        if (syntax != nullptr && syntax->statedSize != nullptr &&
            syntax->statedSize(decoded.data(), decoded.size(), stated) && stated.width != 0 && stated.height != 0) {
          size = stated;
        }
        KeyframeCheck check(plan.codec, size.width, size.height);
        keyframeDecodes = hasSets && (!check.ready() || check.decodesCleanly(decoded.data(), decoded.size()));
      }
      ++(unit.keyframe ? counters.keyWritten : counters.deltaWritten);
      ++slots;
      counters.bytesWritten += payload.size();
    } else {
      if (!plan.withAudio()) continue;
      if (!started) {
        heldAudio.push_back(std::move(unit));
        if (heldAudio.size() > kHeldAudioUnits) heldAudio.pop_front();
        continue;
      }
      if (!writeAudio(unit)) return writeFailed(outputPath, writer.failure());
    }
    report();
  }
  noteDamage();
  tellHole();
  if (!shownAll) printProgress(counters);
  runReport().tell(kCopyEnd, {counters.keyWritten, counters.keySkipped, counters.deltaWritten, counters.deltaSkipped,
                              counters.audioWritten, counters.audioSkipped, counters.bytesWritten,
                              counters.keyWritten + counters.deltaWritten,
                              (counters.keyWritten + counters.deltaWritten) / plan.frameRate,
                              counters.keySkipped + counters.deltaSkipped});
  if (!started) {
    output.discard();
    runReport().tell(kTooFewKeyframes, {plan.startKeyframe});
    return StageOutcome::Failed;
  }
  if (counters.keyWritten + counters.deltaWritten == 0) {
    output.discard();
    runReport().tell(kNothingKept);
    return StageOutcome::Failed;
  }
  if (!keyframeDecodes) {
    output.discard();
    if (setsMissing) runReport().tell(kSetsMissing);
    runReport().tell(kNoDecode, {fourccText(plan.codec), plan.width, plan.height});
    return StageOutcome::Failed;
  }
  runReport().tell(kMovieData, {counters.bytesWritten, counters.bytesWritten / 1048576.0});
  if (!writer.finish()) return writeFailed(outputPath, writer.failure());
  return StageOutcome::Done;
}

}  // namespace

// The run once the container is read: the plan, the copy, the sheet and
// the commit.
StageOutcome previewFromContainer(Container& container, const Options& options, const InputFile& input,
                         const std::string& inputPath, const std::string& outputPath, PreviewOutput& output) {
  const ContainerFacts& facts = container.facts();
  const RunPlan plan = planFor(options, facts);
  if (!usablePictureSize(plan.width, plan.height)) {
    runReport().tell(kSizeUnusable, {plan.width, plan.height});
    return StageOutcome::Failed;
  }
  if (facts.rotation != 0) {
    runReport().tell(kRotation, {facts.rotation});
  }
  runReport().tell(kBlankLine);
  const StageOutcome written = copySamples(container, plan, input, outputPath, output);
  if (written != StageOutcome::Done) return written;
  if (options.contactSheet) runContactSheetStage(plan, inputPath, outputPath, output.descriptor(), output, 0, facts.rotation);
  std::string failure;
  if (!output.commit(failure)) {
    runReport().tell(kOutputFailed, {outputPath, failure});
    return StageOutcome::Failed;
  }
  runReport().tell(kPreviewWritten, {outputPath});
  return StageOutcome::Done;
}

