// SPDX-License-Identifier: GPL-2.0-or-later
// Whether keyframes decode through the decompressor installed for a codec
// at one picture size: cleanly (a strict decode), or only as a player
// decodes them with the damage concealed. The check that what a preview will
// carry is that codec's data before anything is written: data of another
// codec gives no picture at all, while a keyframe of the codec at a wrong
// size, or a damaged one, still gives one after concealment. Silent: what
// the decoder prints is discarded, and the codec log keeps what the size
// detection left in it.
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
  // One decode of the payload, strict or as a player decodes; true when it
  // gives a picture (a clean one, when strict).
  bool decodes(const std::uint8_t* payload, std::size_t length, bool tolerant);

 private:
  Decoder decoder_;
  BITMAPINFOHEADER inFormat_{};
  BITMAPINFOHEADER outFormat_{};
  std::unique_ptr<std::uint8_t[]> picture_;
};
