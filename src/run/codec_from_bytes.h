// SPDX-License-Identifier: GPL-2.0-or-later
// The codec and the video stream of a file whose header does not name them,
// taken from what its video chunks hold.
#pragma once

#include <cstdint>

#include "common/fourcc.h"
#include "run/resolution_sweep.h"
#include "source/avi_header.h"
#include "source/chunk_scanner.h"
#include "source/chunk_tags.h"
#include "source/input_file.h"

struct BytesCodec {
  fourcc codec = 0;
  StreamNumbers streams;
  // Nothing named the codec and the chunks did not tell: the default
  // stands, one of the MS MPEG-4 versions, which leave no mark in the bytes.
  bool unmarked = false;
};

// The streams the header names; without them, the video stream the chunks
// show. `codec` stands when `codecNamed` (by -c or the header); otherwise
// the codec the chunks hold replaces it, after the line that says so.
BytesCodec settleCodecFromBytes(const InputFile& input, std::uint64_t dataStart, const AviHeader& header,
                                fourcc codec, bool codecNamed);

// After a keyframe search with `codec` that fell short: the line that
// names the codec the chunks look like, when it is another.
void printCodecHint(const InputFile& input, std::uint64_t dataStart, fourcc codec);

// The size search of an unmarked file: each MS MPEG-4 version whose size
// the table lets be searched, in turn, until one finds it; `codec` is then
// the version that did.
SweptSize sweepMsMpeg4Versions(fourcc& codec, std::int32_t startKeyframe, const ChunkScanner& scanner,
                               ChunkRef startRef, int inputFd);

// With the size known, the MS MPEG-4 version whose decoder decodes the
// start keyframe strictly: `codec` when it does or none does, else the
// other, after the line that says so.
fourcc confirmMsMpeg4Version(fourcc codec, const ChunkScanner& scanner, ChunkRef startRef, std::uint16_t width,
                             std::uint16_t height);
