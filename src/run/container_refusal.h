// SPDX-License-Identifier: GPL-2.0-or-later
// The refusal of an input that is another kind of file than AVI, named by
// its kind, so that the user is not sent to the keyframe scan of a file it
// cannot read.
#pragma once

#include "source/input_file.h"

// True, after the line that names the input's kind, when the input is
// neither AVI nor raw data that may be an AVI's movie.
bool refuseOtherContainer(const InputFile& input);
