// SPDX-License-Identifier: GPL-2.0-or-later
// Leading pictures: a keyframe that starts a chain but refreshes nothing (an
// H.264 recovery point of an open GOP) may be followed in decode order by
// bipredicted pictures shown before it, which refer to pictures before it
// that the preview lacks. They are left out, each as a skipped delta frame
// (a dropped frame when the timeline is kept), up to the first picture that
// is not bipredicted. The row's stream syntax judges the pictures.
#pragma once

#include "common/codec_table.h"
#include "run/keep_rule.h"
#include "source/chunk_scanner.h"

class LeadingPictures {
 public:
  explicit LeadingPictures(const CodecInfo* codec);

  // The chunk of `kind` and `body` that the keep rule judged `step`, the
  // chain before it being `chainBefore`: a leading picture's step becomes
  // that of a skipped delta frame, and the chain holds.
  void judge(ChunkKind kind, const ChunkBody& body, bool chainBefore, KeepStep& step);

 private:
  PictureCoding (*coding_)(const std::uint8_t* payload, std::size_t length) = nullptr;
  bool leading_ = false;  // the chain started at a keyframe that refreshes nothing
};
