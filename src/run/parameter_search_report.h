// SPDX-License-Identifier: GPL-2.0-or-later
// What a rebuild of lost H.264 parameter sets tells: the sets found (size,
// entropy coder, trial decodes, what was taken by default), or that none
// decode. One telling for every container whose sets can be lost.
#pragma once

#include "detect/h264_parameter_search.h"

// Tells the outcome of `search`; whether sets were found.
bool tellParameterSearch(const H264ParameterSearch& search);
