// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/open_start.h"

// Works on the chunks of a chain that opens at a keyframe which does not refresh: judge() turns
// the leading pictures' steps into skips, and mend() rewrites the payloads of that keyframe's
// group. For a given chunk judge() has to run first, since mend() reads the opened_ and mending_
// flags it sets.
OpenStart::OpenStart(const CodecInfo* codec) {
  if (codec != nullptr) syntax_ = codec->syntax;
}

void OpenStart::judge(ChunkKind kind, const ChunkBody& body, bool chainBefore, KeepStep& step) {
  opened_ = false;
  if (syntax_ == nullptr || syntax_->pictureCoding == nullptr) return;
  // A video chunk the chain holds after is one the keep rule writes.
  if (!step.chain) {
    leading_ = false;
    mending_ = false;
    return;
  }
  if (kind == ChunkKind::Keyframe) {
    // A keyframe inside the chain comes after the pictures its pictures
    // refer to.
    opened_ = !chainBefore && syntax_->pictureCoding(body.data, body.declaredSize) != PictureCoding::Refresh;
    leading_ = opened_;
    mending_ = opened_;
    return;
  }
  if (kind != ChunkKind::DeltaFrame || !leading_) return;
  // After such a keyframe, B B P B in decode order loses its first two pictures; the P clears
  // leading_, so the last B is left to be written.
  if (syntax_->pictureCoding(body.data, body.declaredSize) != PictureCoding::Bipredicted) {
    leading_ = false;
    return;
  }
  step.append = false;
  step.count = CopyCount::DeltaSkipped;
}

void OpenStart::mend(ChunkKind kind, const ChunkBody& body, std::vector<std::uint8_t>& payload) {
  if (syntax_ == nullptr || syntax_->rememberFromStart == nullptr) return;
  const std::uint8_t* data = payload.empty() ? body.data : payload.data();
  const std::size_t length = payload.empty() ? body.declaredSize : payload.size();
  if (kind == ChunkKind::Keyframe && syntax_->keepParameterSets != nullptr) {
    syntax_->keepParameterSets(data, length, sets_);
    if (opened_) {
      // The kept sets go first so that the memory has them even when the keyframe carries none
      // itself.
      std::vector<std::uint8_t> start = sets_;
      start.insert(start.end(), data, data + length);
      memory_ = syntax_->rememberFromStart(start.data(), start.size());
    }
  }
  if (!mending_ || memory_ == nullptr || memory_->finished()) return;
  if (kind != ChunkKind::Keyframe && kind != ChunkKind::DeltaFrame) return;
  std::vector<std::uint8_t> mended;
  if (memory_->mend(data, length, mended)) payload = std::move(mended);
}
