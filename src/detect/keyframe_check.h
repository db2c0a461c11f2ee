// SPDX-License-Identifier: GPL-2.0-or-later
// Whether keyframes give a picture through the decompressor installed for a
// codec at one picture size, decoded as a player decodes them (damage
// concealed): the check that what a preview will carry is that codec's data
// before anything is written. Data of another codec gives no picture at
// all; a keyframe of the codec at a wrong size still gives one, so the size
// is not judged here. Silent: what the decoder prints is discarded, and the
// codec log keeps what the size detection left in it.
#pragma once

#include <cstdint>
#include <memory>

#include "common/fourcc.h"
#include "platform/codec_manager.h"
#include "platform/decoder.h"

class KeyframeCheck {
 public:
  KeyframeCheck(fourcc codec, std::uint32_t width, std::uint32_t height);

  // Whether a decompressor opened for the codec and a picture of the size
  // could be held; without them no keyframe decodes.
  bool ready() const { return decoder_.open() && picture_ != nullptr; }
  // One decode of the payload; true when it gives a picture.
  bool decodes(const std::uint8_t* payload, std::size_t length);

 private:
  Decoder decoder_;
  BITMAPINFOHEADER inFormat_{};
  BITMAPINFOHEADER outFormat_{};
  std::unique_ptr<std::uint8_t[]> picture_;
};
