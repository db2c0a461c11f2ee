// SPDX-License-Identifier: GPL-2.0-or-later
// The one decision on each chunk of the copy: the keep rule's verdict, as
// an open start and a sound lead ahead of the keyframe amend it, and with
// the timeline (-l) the verdict the timeline gives on top of those, which
// may take the chunk in or leave it out whatever came before; and whether
// the parameter sets go in front of it. The copy loop writes what the
// answer says and nothing else.
#pragma once

#include <cstdint>
#include <vector>

#include "common/codec_table.h"
#include "run/audio_lead.h"
#include "run/keep_rule.h"
#include "run/open_start.h"
#include "run/timeline.h"
#include "source/chunk_scanner.h"

struct KeepAnswer {
  KeepStep step;          // written or not, the counter it moves, the chain after it
  TimelineStep timeline;  // what the timeline writes before and after it
  // The first keyframe written: the parameter sets kept up to it go in
  // front of its payload.
  bool withParameterSets = false;
};

class KeepJudge {
 public:
  // `lead` and `timeline` (null without -l) are the copy's, used and
  // changed as each chunk is judged.
  KeepJudge(const CodecInfo& row, bool withAudio, AudioLead& lead, Timeline* timeline);

  // The chunk of `kind` at `ref` (the next tag's at `nextRef`), `sound`
  // when its size fits and nothing inside it was lost.
  KeepAnswer judge(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, bool sound);
  // A chunk of no stream of the preview (with the timeline only): the
  // dropped frames a hole after it took, the chain ending unless the hole
  // is shown to have taken no picture others refer to.
  TimelineStep judgeOther(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body);
  // The payload to write for a chunk the answer writes (run/open_start.h).
  void mend(ChunkKind kind, const ChunkBody& body, std::vector<std::uint8_t>& payload) {
    openStart_.mend(kind, body, payload);
  }

 private:
  bool withAudio_;
  AudioLead& lead_;
  Timeline* timeline_;
  OpenStart openStart_;
  bool chain_ = false;
  std::uint32_t keyframesWritten_ = 0;
};
