// SPDX-License-Identifier: GPL-2.0-or-later
// Whether keyframes decode, strictly, through the decompressor installed for
// a codec at one picture size: the check that what a preview will carry is
// that codec's data at that size before anything is written. Silent: what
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
  // One strict decode of the payload; true when it gives a clean picture.
  bool decodes(const std::uint8_t* payload, std::size_t length);

 private:
  Decoder decoder_;
  BITMAPINFOHEADER inFormat_{};
  BITMAPINFOHEADER outFormat_{};
  std::unique_ptr<std::uint8_t[]> picture_;
};
