// SPDX-License-Identifier: GPL-2.0-or-later
// How a codec's video chunk is judged a keyframe from the first bytes of its
// payload. One object per rule, each defined beside the readers it needs in
// src/source; a row of the codec table points at the one of its codec.
#pragma once

#include <cstdint>

enum class KeyframeVerdict {
  Keyframe,
  NotKeyframe,
  // The visible bytes end before the rule could decide, and the chunk has
  // more: judge again with more of its payload.
  NeedsMoreBytes,
};

// No rule looks further into a payload than this.
constexpr std::uint32_t kKeyframeRuleDepth = 4096;

struct KeyframeRule {
  // `payload` holds `visible` bytes that follow the chunk's size field as
  // far as the input holds them; `declaredSize` is the chunk's size field.
  // Rules that read past the first bytes stay inside the declared size,
  // since the bytes after a short chunk belong to the next one.
  KeyframeVerdict (*judge)(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize);
};

// The rules of the table's rows (source/keyframe_rules.cpp,
// source/msmpeg4_picture_header.cpp, source/mpeg4_syntax.cpp, source/h264_syntax.cpp, source/jpeg_syntax.cpp).
extern const KeyframeRule kFirstByteRule;       // byte 0 is 1..15 (uncompressed chunks of the first codecs)
extern const KeyframeRule kMsMpeg4PictureRule;  // an I-picture header with a quantizer (MS MPEG-4 v2 and v3)
extern const KeyframeRule kMpeg4StartCodeRule;  // bytes 2 and 3 are 01 00 (a video object start code)
extern const KeyframeRule kMpeg4HeadersRule;    // a header start code, or an I-picture (MPEG-4 ASP)
extern const KeyframeRule kH264SlicesRule;      // an IDR slice, or an SPS, a recovery point and an I-slice
extern const KeyframeRule kJpegImageRule;       // FF D8 FF: every Motion JPEG frame is a whole picture
