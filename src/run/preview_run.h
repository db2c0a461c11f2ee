// SPDX-License-Identifier: GPL-2.0-or-later
// The run driver: one preview from the opened input to the finished output.
#pragma once

#include <string>

// Carries out the whole run. Fatal conditions end the process through
// farewell; a false return means the input could not be opened.
bool runPreview(const std::string& inputPath, const std::string& outputPath);
