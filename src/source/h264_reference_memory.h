// SPDX-License-Identifier: GPL-2.0-or-later
// The short-term reference frames a decoder holds of an H.264 stream entered
// at a recovery point (H.264 8.2.5): the start picture and those after it,
// the frames a gap in frame_num stands for included (8.2.5.2), as the
// sliding window and the memory management operations keep them. An operation 1 that names
// a frame not among them names one before the start, which the preview
// lacks: it is taken out of the picture's slices. Long-term references are
// not followed: at the first operation on them the memory is finished.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "common/stream_syntax.h"
#include "source/h264_pps.h"
#include "source/h264_sps.h"

class H264ReferenceMemory : public PictureMemory {
 public:
  H264ReferenceMemory(const H264Sps& sps, const H264Pps& pps) : sps_(sps), pps_(pps) {}

  bool mend(const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& mended) override;
  bool finished() const override { return finished_; }

 private:
  bool holds(std::uint32_t frameNum) const;
  // Marks `frameNum` a short-term reference by the sliding window.
  void slide(std::uint32_t frameNum);

  H264Sps sps_;
  H264Pps pps_;
  std::deque<std::uint32_t> shortTerm_;  // frame_num, oldest first
  // PrevRefFrameNum. Entered midway, the stream is taken to follow a
  // picture of frame_num 0, as libavcodec takes it: the frames of the gap
  // from there up to the start stand in for the ones before it.
  std::uint32_t previousRef_ = 0;
  bool finished_ = false;
};
