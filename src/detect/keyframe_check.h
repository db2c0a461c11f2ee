// SPDX-License-Identifier: GPL-2.0-or-later
// Whether keyframes decode cleanly (a strict decode, no error concealed)
// through the decompressor installed for a codec at one picture size: the
// check that what a preview will carry is that codec's data at that size
// before anything is written. A concealing decode would prove nothing: it
// gives a picture of a keyframe at a wrong size, or of another codec's
// bytes. Silent: what the decoder prints is discarded, and the codec log
// keeps what the size detection left in it.
#pragma once

#include <cstdint>
#include <memory>

#include "common/fourcc.h"
#include "detect/picture_padding.h"
#include "platform/codec_manager.h"
#include "platform/decoder.h"

class KeyframeCheck {
 public:
  KeyframeCheck(fourcc codec, std::uint32_t width, std::uint32_t height);

  // Whether a decompressor opened for the codec and a picture of the size
  // could be held; without them no keyframe decodes.
  bool ready() const { return decoder_.open() && picture_ != nullptr; }
  // One strict decode of the payload; true when it gives a clean picture.
  bool decodesCleanly(const std::uint8_t* payload, std::size_t length);
  // What the picture of the last clean decode shows of where the picture
  // ends inside the size (picture_padding.h).
  PaddingFinding padding() const { return findPadding(picture_.get(), width_, height_); }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  Decoder decoder_;
  BITMAPINFOHEADER inFormat_{};
  BITMAPINFOHEADER outFormat_{};
  std::unique_ptr<std::uint8_t[]> picture_;
};
