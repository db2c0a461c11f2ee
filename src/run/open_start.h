// SPDX-License-Identifier: GPL-2.0-or-later
// A chain that starts at a keyframe which refreshes nothing (an H.264
// recovery point of an open GOP) lacks the pictures before that keyframe,
// which the pictures after it may still refer to:
// - the leading pictures, bipredicted pictures that follow it in decode
//   order but are shown before it, refer to them for their content. They
//   are left out, each as a skipped delta frame (a dropped frame when the
//   timeline is kept), up to the first picture that is not bipredicted;
// - the pictures of its group may name them in their reference marking, a
//   fault to a decoder that lacks them: the row's syntax takes the names
//   out, up to the next keyframe.
// The row's stream syntax judges and mends the pictures; a row without
// those hooks is copied as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/codec_table.h"
#include "run/keep_rule.h"
#include "source/chunk_scanner.h"

class OpenStart {
 public:
  explicit OpenStart(const CodecInfo* codec);

  // The chunk of `kind` and `body` that the keep rule judged `step`, the
  // chain before it being `chainBefore`: a leading picture's step becomes
  // that of a skipped delta frame, and the chain holds.
  void judge(ChunkKind kind, const ChunkBody& body, bool chainBefore, KeepStep& step);
  // The payload to write for a chunk judged to be written: `payload` is
  // empty when the chunk's body is written as it is, else what is written
  // instead (a first keyframe with its parameter sets put in front). It
  // becomes the mended payload when the picture needs mending.
  void mend(ChunkKind kind, const ChunkBody& body, std::vector<std::uint8_t>& payload);

 private:
  const StreamSyntax* syntax_ = nullptr;
  bool leading_ = false;  // leading pictures may follow
  bool opened_ = false;   // the chain started at a keyframe that refreshes nothing
  bool mending_ = false;  // within the group of that keyframe
  std::vector<std::uint8_t> sets_;   // the parameter sets of the keyframes written
  std::unique_ptr<PictureMemory> memory_;
};
