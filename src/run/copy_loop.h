// SPDX-License-Identifier: GPL-2.0-or-later
// The last stage: creates the output, writes its header and copies the
// chunks that make a playable preview.
#pragma once

#include <string>

#include "run/run_settings.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"

// True once the preview file was finished with its index. Write failures
// are reported here and end the run.
bool runCopyStage(const RunSettings& settings, const InputFile& input, const ChunkScanner& scanner, ChunkRef startRef,
                  const std::string& outputPath);
