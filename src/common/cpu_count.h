// SPDX-License-Identifier: GPL-2.0-or-later
// How many processors this process may run on (its affinity mask, so a run
// under `taskset -c 0,1` counts 2). At least 1.
#pragma once

unsigned usableProcessors();
