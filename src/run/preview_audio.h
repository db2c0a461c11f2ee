// SPDX-License-Identifier: GPL-2.0-or-later
// The run's audio for -a: the first audio stream a surviving AVI header
// states, kept in the format the header gives it, else the sound the audio
// vote finds in the chunks, else, without a stated format, the sound
// inferred from chunks that carry no frame headers.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "source/avi_header.h"
#include "source/chunk_scanner.h"

// MPEG audio is still probed frame by frame, since a header's MPEG fields
// are often rough (a zero byte rate, VBR written as CBR); the header's
// format stands when the probe finds nothing. A damaged stated format is
// passed over for the vote; a format the preview cannot carry is reported
// in one line and the run goes on without audio. Returns the format the
// preview carries, not present() for none; the vote reads from `dataStart`.
// Without a stated format, sound the vote cannot name is inferred (PCM, raw
// AAC) against `givenRate`, the video's frame rate when one was given, or
// 0 for the standard rates.
AudioFormat findPreviewAudio(const AviHeader& header, const ChunkScanner& scanner, std::uint64_t dataStart,
                             double givenRate = 0.0);
