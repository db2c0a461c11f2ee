// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/reference_chain.h"

#include <cmath>
#include <utility>

#include "container/matroska/vpx_frame_header.h"

namespace {

// Decode times this much of a frame's time apart or less are neighbours:
// no frame stood between them.
constexpr double kNeighbourSpacing = 1.5;

}  // namespace

ReferenceChain::ReferenceChain(ReferenceModel model, const StreamSyntax* syntax, std::vector<std::uint8_t> parameterSets,
                               double frameRate)
    : model_(model), syntax_(syntax), parameterSets_(std::move(parameterSets)), frameRate_(frameRate) {
  if (model_ == ReferenceModel::FrameNumbers &&
      (syntax_ == nullptr || syntax_->frameNumber == nullptr || syntax_->unreferenced == nullptr)) {
    model_ = ReferenceModel::None;
  }
}

bool ReferenceChain::keep(const ContainerUnit& unit, const std::uint8_t* payload, std::size_t length) {
  if (unit.lost) {
    lost_ = true;
    if (model_ == ReferenceModel::None) chain_ = false;
    return false;
  }
  bool kept = false;
  switch (model_) {
    case ReferenceModel::None:
      chain_ = unit.keyframe || chain_;
      kept = chain_;
      break;
    case ReferenceModel::FrameNumbers:
      kept = keepNumbered(unit, payload, length);
      break;
    case ReferenceModel::Vp9Slots:
      kept = keepSlotted(unit, payload, length);
      break;
  }
  lost_ = false;
  return kept;
}

bool ReferenceChain::keepNumbered(const ContainerUnit& unit, const std::uint8_t* payload, std::size_t length) {
  if (syntax_->keepParameterSets != nullptr && unit.keyframe) syntax_->keepParameterSets(payload, length, parameterSets_);
  std::uint32_t frameNum = 0, modulus = 0;
  const bool numbered =
      syntax_->frameNumber(parameterSets_.data(), parameterSets_.size(), payload, length, frameNum, modulus);
  if (unit.keyframe) {
    chain_ = true;
  } else if (chain_ && lost_) {
    // Every picture after a reference picture counts one more than it; a
    // loss of a whole turn of the count or more, which the count cannot
    // show, the decode times do.
    const bool turned = haveDecodeTime_ && unit.timed && frameRate_ > 0.0 && modulus != 0 &&
                        (unit.decodeTime - lastDecodeTime_) * frameRate_ > static_cast<double>(modulus);
    chain_ = haveReference_ && numbered && modulus != 0 && !turned &&
             frameNum == (referenceFrameNum_ + 1) % modulus;
  }
  haveDecodeTime_ = unit.timed;
  lastDecodeTime_ = unit.decodeTime;
  if (!chain_) return false;
  if (!syntax_->unreferenced(payload, length)) {
    // An IDR picture counts from 0.
    haveReference_ = numbered || unit.keyframe;
    referenceFrameNum_ = numbered ? frameNum : 0;
  }
  return true;
}

bool ReferenceChain::keepSlotted(const ContainerUnit& unit, const std::uint8_t* payload, std::size_t length) {
  if (lost_) {
    // Decode times that run on show that the loss took no video frame.
    const bool neighbours = haveDecodeTime_ && unit.timed && frameRate_ > 0.0 &&
                            (unit.decodeTime - lastDecodeTime_) * frameRate_ <= kNeighbourSpacing;
    if (!neighbours) soundSlots_ = 0;
  }
  haveDecodeTime_ = unit.timed;
  lastDecodeTime_ = unit.decodeTime;
  bool decodes = true;
  for (const auto& [offset, size] : vp9Frames(payload, length)) {
    Vp9References refs;
    if (!readVp9References(payload + offset, size, refs)) {
      decodes = false;
      soundSlots_ = 0;
      break;
    }
    const bool reads = (refs.reads & soundSlots_) == refs.reads;
    if (refs.keyframe || refs.intraOnly || (reads && decodes)) {
      soundSlots_ |= refs.refreshed;
    } else {
      decodes = false;
      soundSlots_ &= static_cast<std::uint8_t>(~refs.refreshed);
    }
  }
  return decodes;
}
