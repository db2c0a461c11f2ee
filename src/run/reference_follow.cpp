// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/reference_follow.h"

ReferenceFollow::ReferenceFollow(const CodecInfo& row, const std::vector<std::uint8_t>& parameterSets)
    : parameterSets_(parameterSets) {
  const StreamSyntax* syntax = row.syntax;
  // Unless the syntax can both read frame numbers and tell unreferenced pictures, syntax_ stays
  // null: seen() then does nothing and followsLatestReference() answers false.
  if (syntax != nullptr && syntax->frameNumber != nullptr && syntax->unreferenced != nullptr) syntax_ = syntax;
}

void ReferenceFollow::seen(const std::uint8_t* payload, std::size_t length, bool keyframe) {
  if (syntax_ == nullptr || length == 0) return;
  // Comes before the frame number is read, since that reading uses these sets.
  if (keyframe && syntax_->keepParameterSets != nullptr) syntax_->keepParameterSets(payload, length, parameterSets_);
  // An unreferenced picture leaves the count alone, so later pictures are still compared with the
  // last reference.
  if (syntax_->unreferenced(payload, length)) return;
  std::uint32_t frameNum = 0, modulus = 0;
  if (syntax_->frameNumber(parameterSets_.data(), parameterSets_.size(), payload, length, frameNum, modulus)) {
    referenceFrameNum_ = frameNum;
    known_ = true;
  } else {
    // An IDR picture counts from 0; any other that does not read leaves
    // the count unknown.
    known_ = keyframe;
    referenceFrameNum_ = 0;
  }
}

bool ReferenceFollow::followsLatestReference(const std::uint8_t* payload, std::size_t length) const {
  std::uint32_t frameNum = 0, modulus = 0;
  // The count wraps: with a modulus of 16, a picture numbered 0 follows reference 15.
  return syntax_ != nullptr && known_ &&
         syntax_->frameNumber(parameterSets_.data(), parameterSets_.size(), payload, length, frameNum, modulus) &&
         frameNum == (referenceFrameNum_ + 1) % modulus;
}
