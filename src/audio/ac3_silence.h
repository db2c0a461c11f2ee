// SPDX-License-Identifier: GPL-2.0-or-later
// A silent AC-3 sync frame modelled on a frame of the stream: the same
// sample rate, bitrate (so the same length), channel layout and LFE. Its
// audio blocks state the quietest exponents and no bits for any mantissa,
// without dither, which decodes as digital silence; both CRCs hold.
#pragma once

#include <cstdint>
#include <vector>

// Makes the frame into `frame` from the kAc3HeaderSize bytes at `header`
// (a frame's sync information and the start of its bit stream
// information). False when they are no AC-3 frame header.
bool makeAc3SilentFrame(const std::uint8_t* header, std::vector<std::uint8_t>& frame);
