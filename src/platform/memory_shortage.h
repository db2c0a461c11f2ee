// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the decoders ran out of memory: a library that could not be
// mapped, an allocation of libavcodec's or ours that failed. A failed decode
// or a decoder that does not open says nothing about the file then, and the
// run says that memory ran out instead.
#pragma once

void noteMemoryShortage();
bool memoryRanShort();
