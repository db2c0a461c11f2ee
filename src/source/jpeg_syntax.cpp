// SPDX-License-Identifier: GPL-2.0-or-later
// The Motion JPEG stream syntax of the codec table: each frame a JPEG image
// whose frame header states the size. No rate, no parameter sets: Huffman
// tables left out of a frame (AVI1 MJPEG) are the standard ones, which the
// decoder knows.
#include "common/keyframe_rule.h"
#include "common/stream_syntax.h"
#include "source/jpeg_markers.h"
#include "source/keyframe_rules.h"

namespace {

// Every frame is a whole picture.
KeyframeVerdict jpegImageKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize) {
  return startsJpegImage(payload, bytesInChunk(visible, declaredSize)) ? KeyframeVerdict::Keyframe
                                                                       : KeyframeVerdict::NotKeyframe;
}

bool jpegStatedSize(const std::uint8_t* payload, std::size_t length, PictureSize& picture) {
  JpegFrameSize size;
  if (!findJpegFrameSize(payload, length, size)) return false;
  picture.width = size.width;
  picture.height = size.height;
  return true;
}

bool jpegRecognises(const std::uint8_t* payload, std::size_t length) { return startsJpegImage(payload, length); }

}  // namespace

const StreamSyntax kJpegSyntax = {"frame header (SOF marker)", jpegStatedSize, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, "Motion JPEG", jpegRecognises};

const KeyframeRule kJpegImageRule = {jpegImageKey};
