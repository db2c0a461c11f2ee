// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a file whose start is lost is what is left of an AVI: its chunk
// tags show soon after the lost bytes. Such a file is left to the AVI scan
// before any other container's probe reads far into it.
#pragma once

#include <cstdint>

#include "source/input_file.h"

// Whether AVI chunk tags show in the bytes after `from`.
bool showsAviTags(const InputFile& input, std::uint64_t from);

// Whether the input's head was lost (zero-filled) and AVI chunk tags show
// after it.
bool isAviWithLostHead(const InputFile& input);
