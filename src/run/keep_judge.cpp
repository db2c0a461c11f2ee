// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/keep_judge.h"

KeepJudge::KeepJudge(const CodecInfo& row, bool withAudio, AudioLead& lead, Timeline* timeline)
    : withAudio_(withAudio), lead_(lead), timeline_(timeline), openStart_(&row) {}

KeepAnswer KeepJudge::judge(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, bool sound) {
  KeepAnswer answer;
  KeepStep& step = answer.step;
  // `chain_` stays the state before this chunk until every judge below has run, since they are
  // handed it beside the step; moving its update up would show them the state after.
  step = keepStep(kind, sound, chain_, withAudio_);
  openStart_.judge(kind, body, chain_, step);
  leaveOutEarlySound(lead_, kind, sound, step);
  if (timeline_ != nullptr) answer.timeline = timeline_->judge(kind, ref, nextRef, body, sound, chain_, step);
  chain_ = step.chain;
  // Counted before the test below, so the first keyframe written finds 1; a skipped keyframe after
  // it also finds 1, and `append` rules it out.
  if (step.count == CopyCount::KeyWritten) ++keyframesWritten_;
  answer.withParameterSets = kind == ChunkKind::Keyframe && step.append && keyframesWritten_ == 1;
  return answer;
}

TimelineStep KeepJudge::judgeOther(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body) {
  return timeline_->holeAfterOther(ref, nextRef, body, chain_);
}
