// SPDX-License-Identifier: GPL-2.0-or-later
// Tracks told from their blocks when the Tracks element was lost with the
// file's head: each track number's first frames are read, and a video codec
// named by the codec table's recognisers, or an audio format by its frame
// headers (AC-3, MPEG audio) or by trial decodes (raw AAC).
#pragma once

#include <vector>

#include "container/matroska/matroska_reader.h"
#include "container/matroska/matroska_tracks.h"
#include "source/input_file.h"

// The tracks the frames' own bytes name: CodecID as the Tracks element
// would have stated it, CodecPrivate where it can be rebuilt (AAC's
// configuration); tracks of no known kind are left out.
std::vector<MatroskaTrack> guessTracks(const InputFile& input, const std::vector<MatroskaFrame>& frames);
