// SPDX-License-Identifier: GPL-2.0-or-later
// The facts of an AVI read by its raw scan: what the run settled from the
// header, the switches and its trial decoding, as a container reader
// states them.
#pragma once

#include "container/container_reader.h"
#include "run/run_plan.h"

ContainerFacts scanFactsOf(const RunPlan& plan);
