// SPDX-License-Identifier: GPL-2.0-or-later
// The codec and the video stream of a file whose header does not name them,
// taken from what its video chunks hold.
#pragma once

#include <cstdint>

#include "common/fourcc.h"
#include "source/avi_header.h"
#include "source/chunk_tags.h"
#include "source/input_file.h"

struct BytesCodec {
  fourcc codec = 0;
  StreamNumbers streams;
};

// The streams the header names; without them, the video stream the chunks
// show. `codec` stands when `codecNamed` (by -c or the header); otherwise
// the codec the chunks hold replaces it, after the line that says so.
BytesCodec settleCodecFromBytes(const InputFile& input, std::uint64_t dataStart, const AviHeader& header,
                                fourcc codec, bool codecNamed);

// After a keyframe search with `codec` that fell short: the line that
// names the codec the chunks look like, when it is another.
void printCodecHint(const InputFile& input, std::uint64_t dataStart, fourcc codec);
