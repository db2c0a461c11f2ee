// SPDX-License-Identifier: GPL-2.0-or-later
// The run's audio for -a: the first audio stream a surviving AVI header
// states, kept in the format the header gives it, else the sound the audio
// vote finds in the chunks.
#pragma once

#include "run/run_settings.h"
#include "source/avi_header.h"
#include "source/chunk_scanner.h"

// MPEG audio is still probed frame by frame, since a header's MPEG fields
// are often rough (a zero byte rate, VBR written as CBR); the header's
// format stands when the probe finds nothing. A damaged stated format is
// passed over for the vote; a format the preview cannot carry is reported
// in one line and the run goes on without audio.
void settleAudio(RunSettings& settings, const AviHeader& header, const ChunkScanner& scanner);
