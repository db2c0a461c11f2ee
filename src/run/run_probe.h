// SPDX-License-Identifier: GPL-2.0-or-later
// The resolution probe as a run uses it: set to the run's codec and kept
// from writing its codec log over the input.
#pragma once

#include "common/fourcc.h"
#include "detect/resolution_probe.h"

// Protects the input (its open descriptor) and sets the codec; a codec the
// probe refuses gives false after "No codec set, quitting...", and the run
// fails.
bool setUpRunProbe(ResolutionProbe& probe, fourcc codec, int inputFd);
