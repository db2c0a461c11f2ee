// SPDX-License-Identifier: GPL-2.0-or-later
// Raw AC-3 streams made by ffmpeg at test time, and their frames.
#pragma once

#include <string>
#include <vector>

#include "support/test_bytes.h"

// `seconds` of a tone (or of silence) as raw AC-3 at the given rate,
// bitrate and channel count.
Bytes ac3Stream(int sampleRate, int kbps, int channels, bool silent = false, int seconds = 1);

// The stream cut into its frames, each `frameBytes` long.
std::vector<Bytes> splitFrames(const Bytes& stream, std::size_t frameBytes);
