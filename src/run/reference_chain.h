// SPDX-License-Identifier: GPL-2.0-or-later
// Which video frames after a loss still decode: a frame that refers to no
// lost picture is kept. Without a way to tell, a loss breaks the chain up
// to the next keyframe. The ways there are:
//   H.264: frame_num counts reference pictures; a picture after the loss
//     that counts one more than the last reference kept shows that the
//     loss took no reference picture (only pictures of nal_ref_idc 0, or
//     audio), and the chain goes on.
//   VP9: the eight reference slots are followed. A frame decodes when the
//     slots it reads hold what the encoder put there; it then refreshes
//     the slots it names. A loss that took video frames spoils every slot
//     (what they refreshed is not known) until keyframes and intra-only
//     frames refresh them; one that took none (its decode times run on)
//     spoils nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/stream_syntax.h"
#include "container/container_reader.h"

enum class ReferenceModel {
  None,          // a loss breaks the chain to the next keyframe
  FrameNumbers,  // the syntax's frame_num (H.264)
  Vp9Slots,
};

class ReferenceChain {
 public:
  // `syntax` and `parameterSets` for FrameNumbers; `frameRate` tells how
  // far apart decode times are for Vp9Slots.
  ReferenceChain(ReferenceModel model, const StreamSyntax* syntax, std::vector<std::uint8_t> parameterSets,
                 double frameRate);
  // The next video unit in decode order, its payload in stream form in
  // `payload`: true when it decodes from what was kept before it. A lost
  // unit is never kept.
  bool keep(const ContainerUnit& unit, const std::uint8_t* payload, std::size_t length);

 private:
  bool keepNumbered(const ContainerUnit& unit, const std::uint8_t* payload, std::size_t length);
  bool keepSlotted(const ContainerUnit& unit, const std::uint8_t* payload, std::size_t length);

  ReferenceModel model_;
  const StreamSyntax* syntax_;
  std::vector<std::uint8_t> parameterSets_;
  double frameRate_;
  bool chain_ = false;
  bool lost_ = false;  // a unit was lost since the last one kept
  // FrameNumbers: the frame_num of the last reference picture kept.
  bool haveReference_ = false;
  std::uint32_t referenceFrameNum_ = 0;
  // Vp9Slots: the slots that hold what the encoder put there.
  std::uint8_t soundSlots_ = 0;
  // Both: how far the last unit before a loss stood.
  bool haveDecodeTime_ = false;
  double lastDecodeTime_ = 0.0;  // of the last unit that was not lost
};
