// SPDX-License-Identifier: GPL-2.0-or-later
// A file at the output path that this program did not write may be the
// user's own (a download named where the preview was meant to go): with a
// user at a terminal it is replaced only when they say so. Without one
// (scripts, clients) an existing file is replaced as before, and a preview
// of ours always is.
#pragma once

#include <string>

#include "common/report.h"

// Whether the existing regular file at `path` may be replaced: asks on the
// terminal when standard input is one and the file is not a preview of ours;
// after a line saying so when the answer is no.
bool consentToReplace(const std::string& path, Report& report);
