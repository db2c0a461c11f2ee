// SPDX-License-Identifier: GPL-2.0-or-later
// The AVI preview of a container read for its units (MP4, Matroska): the
// plan from the switches and the container's facts, the copy of its units
// through the AVI writer (-k -n -s -a -l), the contact sheet (-t) and the
// commit of the output file.
#pragma once

#include <cstdint>
#include <string>

#include "container/container_reader.h"
#include "run/options.h"
#include "run/stage_outcome.h"
#include "source/input_file.h"
#include "writer/output_file.h"

// What a preview's copy wrote and skipped, for the progress line.
struct PreviewCounters {
  std::uint32_t keyWritten = 0, keySkipped = 0;
  std::uint32_t deltaWritten = 0, deltaSkipped = 0;
  std::uint32_t audioWritten = 0, audioSkipped = 0;
  std::uint64_t bytesWritten = 0;
};
// The progress line, ended by a carriage return.
void printProgress(const PreviewCounters& counters);

StageOutcome previewFromContainer(Container& container, const Options& options, const InputFile& input,
                                  const std::string& inputPath, const std::string& outputPath, PreviewOutput& output);
