// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/copy_loop.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "audio/audio_codec_table.h"
#include "common/codec_table.h"
#include "run/audio_lead.h"
#include "run/hole_report.h"
#include "run/keep_judge.h"
#include "run/parameter_sets.h"
#include "run/progress_line.h"
#include "run/progress_pace.h"
#include "run/stream_form.h"
#include "run/timeline.h"
#include "source/chunk_walk.h"
#include "source/input_file.h"
#include "source/zero_run.h"
#include "writer/avi_writer.h"
#include "writer/output_file.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kProgress{"progress", ReportTopic::Progress, "%s", "line kept skipped"};
constexpr ReportLine kBonkers{"chunk_of_no_stream", ReportTopic::Note, "Bonkers event type found...\n", ""};

struct CopyCounters {
  std::uint32_t keyWritten = 0, keySkipped = 0;
  std::uint32_t deltaWritten = 0, deltaSkipped = 0;
  std::uint32_t audioWritten = 0, audioSkipped = 0;
  std::uint64_t bytesWritten = 0;

  void tally(CopyCount count) {
    switch (count) {
      case CopyCount::KeyWritten: ++keyWritten; break;
      case CopyCount::KeySkipped: ++keySkipped; break;
      case CopyCount::DeltaWritten: ++deltaWritten; break;
      case CopyCount::DeltaSkipped: ++deltaSkipped; break;
      case CopyCount::AudioWritten: ++audioWritten; break;
      case CopyCount::AudioSkipped: ++audioSkipped; break;
      case CopyCount::None: break;
    }
  }
};

StageOutcome writeFailed(const std::string& outputPath, const std::string& reason) {
  runReport().tell(kWriteFailed, {outputPath, reason});
  return StageOutcome::Failed;
}

// `columns`: the terminal's, 0 off a terminal (run/progress_line.h).
void printProgress(const CopyCounters& c, int columns) {
  const ProgressCounts counts{c.keyWritten, c.keySkipped, c.deltaWritten, c.deltaSkipped, c.audioWritten, c.audioSkipped};
  runReport().tell(kProgress, {progressLine(counts, columns), c.keyWritten + c.deltaWritten, c.keySkipped + c.deltaSkipped});
}

// The stream descriptors from the run's plan, with the audio line.
void setUpWriter(AviWriter& writer, const RunPlan& plan) {
  writer.setCodec(previewCodeOf(plan.codec));
  writer.setFrameSize(plan.width, plan.height);
  writer.setFrameRate(plan.frameRate);
  if (plan.withAudio()) {
    runReport().tell(kAudioDetected, {plan.audio.name, plan.audio.reportedBitrate, static_cast<std::int32_t>(plan.audio.sampleRate)});
    writer.setAudioFormat(plan.audio);
  } else {
    runReport().tell(plan.audioRequested ? kAudioNotDetected : kAudioNotAsked, {"none", "none"});
    writer.setAudioFormat(AudioFormat{});
  }
}

// The sound audio chunks from the lead's first one up to the keyframe at
// `startRef`, written ahead of it; false when a write failed.
bool writeAudioLead(AviWriter& writer, Container& units, const AudioLead& lead, ChunkRef startRef,
                    CopyCounters& counters) {
  if (lead.from == kNotFound) return true;
  units.resync(lead.from - 4);
  ContainerUnit unit;
  while (units.next(unit) && unit.found.ref < startRef) {
    const FoundChunk& found = unit.found;
    if (found.kind != ChunkKind::Audio || !found.sizeFits) continue;
    if (!writer.appendChunk(found.data, found.declaredSize, ChunkKind::Audio)) return false;
    counters.tally(CopyCount::AudioWritten);
    counters.bytesWritten += found.span;
  }
  return true;
}

// The unit's bytes as the keep rule, the timeline and the open start judge
// a chunk: lent by the reader, not owned.
ChunkBody bodyOf(const FoundChunk& found) {
  ChunkBody body;
  body.span = found.span;
  body.declaredSize = found.declaredSize;
  body.data = found.data;
  body.sizeFits = found.sizeFits;
  return body;
}

// A chunk whose tags and size survived a hole inside it: a run of zeros
// where the stream holds none by itself.
bool zeroRunDamage(const CodecInfo& row, const AudioCodecInfo* audioRow, ChunkKind kind, const ChunkBody& body) {
  const bool judged = isVideoChunk(kind) ? !row.holdsZeroRuns
                                         : kind == ChunkKind::Audio && audioRow != nullptr && !audioRow->holdsZeroRuns;
  return judged && holdsLongZeroRun(body.data, body.declaredSize);
}

}  // namespace

StageOutcome runCopyStage(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner, Container& units,
                          ChunkRef startRef, const std::string& outputPath, PreviewOutput& output) {
  if (!output.open(outputPath, input.descriptor())) return StageOutcome::Failed;

  // Without the timeline, the sound the file placed ahead of the start
  // keyframe comes along, and sound that belongs before it stays out.
  AudioLead lead;
  if (!plan.keepTimeline) lead = findAudioLead(plan, input, scanner, startRef);
  AviWriter writer(output.descriptor());
  setUpWriter(writer, plan);
  if (plan.withAudio()) writer.setAudioFormat(delayedAudio(plan.audio, lead));
  if (!writer.writeHeader()) return writeFailed(outputPath, writer.failure());

  CopyCounters counters;
  ProgressPace pace;
  const int columns = terminalColumns(STDOUT_FILENO);
  CopyCounters heldBack;  // the state of the latest line the pace held back
  std::optional<Timeline> timeline;
  if (plan.keepTimeline) timeline.emplace(plan, scanner);
  const CodecInfo& row = *findCodec(plan.codec);
  const AudioCodecInfo* audioRow = plan.withAudio() ? findAudioCodec(plan.audio.formatTag) : nullptr;
  KeepJudge judge(row, plan.withAudio(), lead, timeline ? &*timeline : nullptr);
  ChunkRef from = startRef;
  if (timeline) {
    TimelineStep lead;
    from = timeline->start(plan, input, startRef, lead);
    if (!timeline->writeDroppedFrames(writer, lead, counters.bytesWritten)) return writeFailed(outputPath, writer.failure());
  }
  if (!writeAudioLead(writer, units, lead, startRef, counters)) return writeFailed(outputPath, writer.failure());
  units.resync(from - 4);
  ContainerUnit unit;
  // The limits are met before the next unit is looked for, so that a run
  // that stops early does not scan on past where it stopped.
  while (counters.keyWritten < plan.keyframeLimit && counters.bytesWritten < plan.byteLimit && units.next(unit)) {
    const ChunkKind kind = unit.found.kind;
    const ChunkRef current = unit.found.ref;
    const ChunkRef nextRef = unit.found.nextRef;
    // Padding, indexes, list headers and other streams: not a chunk of
    // the preview, and no gap in it.
    if (kind == ChunkKind::Boundary && !timeline) continue;
    ChunkBody body = bodyOf(unit.found);
    if (kind == ChunkKind::Boundary) {
      // With the timeline, a hole after such a chunk still took frames.
      const TimelineStep lost = judge.judgeOther(current, nextRef, body);
      if (!timeline->writeDroppedFrames(writer, lost, counters.bytesWritten)) return writeFailed(outputPath, writer.failure());
      continue;
    }
    // The timeline looks at chunks past this one, which may move the
    // input's read buffer under the chunk's bytes: they are kept apart.
    if (timeline && body.data != nullptr && !unit.found.held) {
      body.owned.reset(new std::uint8_t[body.span]);
      std::memcpy(body.owned.get(), body.data, body.span);
      body.data = body.owned.get();
    }
    tellHoleAfter(current, nextRef, body);
    const bool sound = body.sizeFits && !zeroRunDamage(row, audioRow, kind, body);
    if (body.sizeFits && !sound) tellZeroRunIn(current, body);
    const KeepAnswer answer = judge.judge(kind, current, nextRef, body, sound);
    const KeepStep& step = answer.step;
    const TimelineStep& kept = answer.timeline;
    counters.tally(step.count);
    if (timeline && !timeline->writeSilence(writer, kept, counters.bytesWritten)) return writeFailed(outputPath, writer.failure());
    if (step.append) {
      std::vector<std::uint8_t> joined;
      if (isVideoChunk(kind)) joined = inStreamForm(row, plan.videoForm, body.data, body.declaredSize);
      if (answer.withParameterSets) {
        const bool converted = !joined.empty();
        std::vector<std::uint8_t> withSets =
            withParameterSets(row, scanner, plan.dataStart, current, converted ? joined.data() : body.data,
                              converted ? joined.size() : body.declaredSize, plan.videoForm.parameterSets);
        if (!withSets.empty()) joined = std::move(withSets);
      }
      judge.mend(kind, body, joined);
      const std::uint32_t length = (kept.keptBytes != 0 ? kept.keptBytes : body.declaredSize) - kept.keptFrom;
      const bool appended = joined.empty() ? writer.appendChunk(body.data + kept.keptFrom, length, kind)
                                           : writer.appendChunk(joined.data(), static_cast<std::uint32_t>(joined.size()), kind);
      if (!appended) return writeFailed(outputPath, writer.failure());
      counters.bytesWritten += body.span + (joined.empty() ? 0 : joined.size() - body.declaredSize);
    }
    if (timeline && (!timeline->writeDroppedFrames(writer, kept, counters.bytesWritten) ||
                     !timeline->writeFoundPicture(writer, kept, counters.bytesWritten))) {
      return writeFailed(outputPath, writer.failure());
    }
    // Progress is shown after every chunk whose size fits, at its pace (as
    // is the note of a chunk kept for no stream, which a file of them would
    // otherwise repeat as often); truncated, overwritten and falsely matched
    // chunks pass silently.
    if (body.sizeFits) {
      if (pace.due()) {
        if (step.count == CopyCount::None) runReport().tell(kBonkers);
        printProgress(counters, columns);
      } else {
        heldBack = counters;
      }
    }
    body.owned.reset();
  }

  if (pace.behind()) printProgress(heldBack, columns);
  runReport().tell(kCopyEnd, {counters.keyWritten, counters.keySkipped, counters.deltaWritten, counters.deltaSkipped,
                              counters.audioWritten, counters.audioSkipped, counters.bytesWritten,
                              counters.keyWritten + counters.deltaWritten,
                              (counters.keyWritten + counters.deltaWritten) / plan.frameRate,
                              counters.keySkipped + counters.deltaSkipped});
  if (counters.keyWritten + counters.deltaWritten == 0) {
    // An index and a header alone would play as nothing: the run fails
    // and an older file of the output's name stays as it was.
    output.discard();
    runReport().tell(kNothingKept);
    return StageOutcome::Failed;
  }
  // The movie data: the frames and sound kept, as -s counts them; the
  // chunk headers, the file header and the index are not counted.
  runReport().tell(kMovieData, {counters.bytesWritten, counters.bytesWritten / 1048576.0});
  if (timeline) timeline->printReport();
  printAudioLead(lead);
  if (!writer.finish()) return writeFailed(outputPath, writer.failure());
  // The preview is committed by the driver, with its contact sheet.
  return StageOutcome::Done;
}
