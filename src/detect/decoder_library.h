// SPDX-License-Identifier: GPL-2.0-or-later
// The decoder library that trial decodes go through, named for the
// program's version line.
#pragma once

#include <string>

// "libavcodec 59.37.100" for the libavcodec that is loaded, or
// "libavcodec.so.59 not found" when it cannot be loaded.
std::string decoderLibraryVersion();

// Whether a decoder ran out of memory during the run (the library could not
// be mapped, an allocation failed): its failures then say nothing about the
// file.
bool decoderMemoryRanOut();
