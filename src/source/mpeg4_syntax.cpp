// SPDX-License-Identifier: GPL-2.0-or-later
// The MPEG-4 part 2 stream syntax of the codec table: a keyframe states its
// size in its video object layer header. The timing of these streams is
// spread over the picture headers and is gathered by the frame-rate stage.
#include "common/stream_syntax.h"
#include "source/mpeg4_vol_header.h"

namespace {

bool mpeg4StatedSize(const std::uint8_t* payload, std::size_t length, StatedPicture& picture) {
  Mpeg4VolHeader vol;
  if (!findMpeg4VolHeader(payload, length, vol)) return false;
  picture.width = vol.width;
  picture.height = vol.height;
  return true;
}

}  // namespace

const StreamSyntax kMpeg4Syntax = {"video object layer header", mpeg4StatedSize, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr};
