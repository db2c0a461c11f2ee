// SPDX-License-Identifier: GPL-2.0-or-later
// Sound that the audio vote cannot name, in a file that states no audio
// format: PCM and raw AAC carry no frame headers, and are inferred from the
// audio chunks and the video frames beside them.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "source/chunk_scanner.h"

// The format inferred, after the line that says so; not present() when the
// chunks are neither. `givenRate` is the video's frame rate when the user or
// a header gave it, else 0 (the standard rates are tried).
AudioFormat inferHeaderlessAudio(const ChunkScanner& scanner, std::uint64_t dataStart, double givenRate);
