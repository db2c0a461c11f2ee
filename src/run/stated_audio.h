// SPDX-License-Identifier: GPL-2.0-or-later
// The audio a surviving AVI header states: its first audio stream's format,
// read and judged.
#pragma once

#include "audio/audio_format.h"
#include "audio/wave_format.h"
#include "source/avi_header.h"

// The first audio stream's format into `stated`, and whether it reads and
// the preview can carry it; Damaged without a walked header or an audio
// stream. Says which stream is kept when the header states several.
StatedAudio readStatedAudio(const AviHeader& header, AudioFormat& stated);
