// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/leading_pictures.h"

LeadingPictures::LeadingPictures(const CodecInfo* codec) {
  if (codec != nullptr && codec->syntax != nullptr) coding_ = codec->syntax->pictureCoding;
}

void LeadingPictures::judge(ChunkKind kind, const ChunkBody& body, bool chainBefore, KeepStep& step) {
  if (coding_ == nullptr) return;
  // A video chunk the chain holds after is one the keep rule writes.
  if (!step.chain) {
    leading_ = false;
    return;
  }
  if (kind == ChunkKind::Keyframe) {
    // A keyframe inside the chain comes after the pictures its leading
    // pictures refer to.
    leading_ = !chainBefore && coding_(body.data, body.declaredSize) != PictureCoding::Refresh;
    return;
  }
  if (kind != ChunkKind::DeltaFrame || !leading_) return;
  if (coding_(body.data, body.declaredSize) != PictureCoding::Bipredicted) {
    leading_ = false;
    return;
  }
  step.append = false;
  step.count = CopyCount::DeltaSkipped;
}
