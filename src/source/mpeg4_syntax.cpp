// SPDX-License-Identifier: GPL-2.0-or-later
// The MPEG-4 Visual stream syntax of the codec table: the keyframe rule of
// its headers, and a keyframe states its size in its video object layer
// header, which also states the clock its picture headers time the
// pictures by; no picture refers to a B-VOP.
#include "common/keyframe_rule.h"
#include "common/stream_syntax.h"
#include "source/keyframe_rules.h"
#include "source/mpeg4_start_codes.h"
#include "source/mpeg4_vol_header.h"
#include "source/mpeg4_vop_header.h"

namespace {

// Headers that come only before an intra picture (sequence, object, layer,
// group of VOPs), or an intra picture itself.
KeyframeVerdict mpeg4HeadersKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize) {
  const std::uint32_t length = bytesInChunk(visible, declaredSize);
  if (length < kStartCodeSize || !isStartCodeAt(payload)) return KeyframeVerdict::NotKeyframe;
  const std::uint8_t code = payload[3];
  const bool key = code <= kVideoObjectLast || (code >= kVolFirst && code <= kVolLast) ||
                   code == kVisualObjectSequence || code == kVisualObject || code == kGroupOfVops ||
                   (code == kVop && length > kStartCodeSize && (payload[4] >> kVopCodingTypeShift) == kVopIntra);
  return key ? KeyframeVerdict::Keyframe : KeyframeVerdict::NotKeyframe;
}

bool mpeg4StatedSize(const std::uint8_t* payload, std::size_t length, PictureSize& picture) {
  Mpeg4VolHeader vol;
  if (!findMpeg4VolHeader(payload, length, vol)) return false;
  picture.width = vol.width;
  picture.height = vol.height;
  return true;
}

// A sequence or object header, or a picture, opens the payload; a layer
// or video object start code only when a layer header reads (an H.264
// start code may be followed by the same byte).
bool mpeg4Recognises(const std::uint8_t* payload, std::size_t length) {
  if (length <= kStartCodeSize || !isStartCodeAt(payload)) return false;
  const std::uint8_t code = payload[3];
  if (code == kVisualObjectSequence || code == kVisualObject || code == kVop) return true;
  Mpeg4VolHeader vol;
  return code <= kVolLast && findMpeg4VolHeader(payload, length, vol);
}

}  // namespace

namespace {

// vop_coding_type of a B-VOP, which no other picture refers to.
constexpr std::uint8_t kVopBidirectional = 2;

// The chunk's first VOP is a B-VOP: a chunk that packs a B-VOP behind the
// picture decoded ahead of it opens with that picture.
bool mpeg4Unreferenced(const std::uint8_t* payload, std::size_t length) {
  for (std::size_t i = 0; i + kStartCodeSize < length; ++i) {
    if (isStartCodeAt(payload + i) && payload[i + 3] == kVop) {
      return (payload[i + kStartCodeSize] >> kVopCodingTypeShift) == kVopBidirectional;
    }
  }
  return false;
}

std::size_t mpeg4BeforeUnreferencedTail(const std::uint8_t* payload, std::size_t length) {
  std::size_t vops = 0, last = 0;
  for (std::size_t i = 0; i + kStartCodeSize < length; ++i) {
    if (isStartCodeAt(payload + i) && payload[i + 3] == kVop) {
      ++vops;
      last = i;
    }
  }
  if (vops < 2 || (payload[last + kStartCodeSize] >> kVopCodingTypeShift) != kVopBidirectional) return 0;
  return last;
}

bool mpeg4PictureClock(const std::uint8_t* payload, std::size_t length, PictureClock& clock) {
  Mpeg4VolHeader vol;
  if (!findMpeg4VolHeader(payload, length, vol)) return false;
  clock.resolution = vol.timeIncrementResolution;
  clock.fixed = vol.fixedVopRate;
  clock.fixedTicks = vol.fixedVopTimeIncrement;
  clock.picture.width = vol.width;
  clock.picture.height = vol.height;
  return true;
}

bool mpeg4PictureTime(const std::uint8_t* payload, std::size_t length, std::uint32_t resolution,
                      PictureInChunk which, PictureTime& time) {
  Mpeg4VopTime vop;
  const bool read = which == PictureInChunk::First ? findMpeg4VopTime(payload, length, resolution, vop)
                                                   : findLastMpeg4VopTime(payload, length, resolution, vop);
  if (!read) return false;
  time.seconds = vop.moduloSeconds;
  time.ticks = vop.increment;
  time.newTimeBase = vop.afterGroup;
  time.coded = vop.coded;
  time.referenced = vop.codingType != kVopBidirectional;
  return true;
}

}  // namespace

const StreamSyntax kMpeg4Syntax = {"video object layer header", mpeg4StatedSize, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, "MPEG-4 Visual", mpeg4Recognises,
                                   mpeg4Unreferenced, mpeg4BeforeUnreferencedTail, nullptr,
                                   mpeg4PictureClock, mpeg4PictureTime};

// Recognition and the B-VOP hooks stay off: the row of DivX 4's streams
// names its codec by its header code and leaves its pictures as they are.
const StreamSyntax kMpeg4TimingSyntax = {"video object layer header", mpeg4StatedSize, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, "MPEG-4 Visual", nullptr,
                                         nullptr, nullptr, nullptr, mpeg4PictureClock, mpeg4PictureTime};

const KeyframeRule kMpeg4HeadersRule = {mpeg4HeadersKey};
