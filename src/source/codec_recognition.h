// SPDX-License-Identifier: GPL-2.0-or-later
// What the first video chunks of a file without a header say of
// themselves: which stream carries the picture, and which codec of the
// table its payloads are in, by the syntax rows' own recognisers.
#pragma once

#include <cstdint>

#include "common/codec_table.h"
#include "source/input_file.h"

struct VideoRecognition {
  // The row whose syntax most of the video chunks looked at hold; null when
  // none of them, or two syntaxes alike often, were recognised.
  const CodecInfo* codec = nullptr;
  // The stream of those chunks, or, when nothing was recognised, the one
  // with the most video chunks; 0 when there were none.
  std::uint32_t videoStream = 0;
  std::uint32_t chunksLooked = 0;  // video chunks whose payload was read
};

// Looks at the first video chunks (streams 0 and 1, "##dc" and "##db") from
// `dataStart` on.
VideoRecognition recogniseVideo(const InputFile& input, std::uint64_t dataStart);
