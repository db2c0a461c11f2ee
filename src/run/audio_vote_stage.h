// SPDX-License-Identifier: GPL-2.0-or-later
// The audio vote over a file's audio chunks, when its header states no
// audio format.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "source/chunk_scanner.h"

// Hands the audio chunks from the data start to the audio vote (at most 30
// chunks); returns the format it finds (not present() when none).
AudioFormat runAudioVote(const ChunkScanner& scanner, std::uint64_t dataStart);
