// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the input is ISO base media (MP4, MOV, 3GP), and where its movie
// box (moov, the index of every sample) is. A whole file is told by its
// first box: one of the top-level types (ftyp, moov, mdat, free, wide,
// skip, uuid, ...), whose size fits the file. A file that lost its head is
// told by a moov box found in its bytes, a "moov" type with an "mvhd" box
// opening its body, wherever it is.
#pragma once

#include <cstdint>

#include "source/input_file.h"

struct MoovPlace {
  std::uint64_t offset = kNotFound;  // its header's offset in the file; kNotFound for none
  std::uint64_t size = 0;            // as far as the file holds it
  bool cut = false;                  // its stated size runs past the end of the file
  bool walked = false;               // reached by walking the top-level boxes from the start
  bool found() const { return offset != kNotFound; }
};

struct IsoMediaProbe {
  bool isoMedia = false;
  MoovPlace moov;
  // The body of the first mdat box the walk met, to the end of the box or
  // of the file; kNotFound when it met none.
  std::uint64_t mediaData = kNotFound;
  std::uint64_t mediaEnd = 0;
};

IsoMediaProbe probeIsoMedia(const InputFile& input);

// The first moov box whose body opens with an mvhd box, searched from
// `from` to the end of the file.
MoovPlace scanForMoov(const InputFile& input, std::uint64_t from);
