// SPDX-License-Identifier: GPL-2.0-or-later
// The AVI preview of a container read for its units (MP4, Matroska): the
// plan from the switches and the container's facts, the copy of its units
// through the AVI writer (-k -n -s -a -l), the contact sheet (-t) and the
// commit of the output file.
#pragma once

#include <string>

#include "container/container_reader.h"
#include "run/options.h"
#include "run/stage_outcome.h"
#include "source/input_file.h"

StageOutcome previewFromContainer(Container& container, const Options& options, const InputFile& input,
                                  const std::string& inputPath, const std::string& outputPath);
