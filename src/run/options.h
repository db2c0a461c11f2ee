// SPDX-License-Identifier: GPL-2.0-or-later
// What the switches say: filled once by the command line, read by the run
// and never changed after. What the run finds goes into its plan
// (run/run_plan.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/fourcc.h"

struct Options {
  fourcc codec = kCodecNull;         // -c; "null" when not given
  std::int32_t startKeyframe = 1;    // -k
  std::uint16_t width = 0;           // -h; 0 when not given
  std::uint16_t height = 0;          // -v; 0 when not given
  double frameRate = 0.0;            // -r; 0 when not given
  bool forceDetection = false;       // -f
  bool audioRequested = false;       // -a
  bool contactSheet = false;         // -t
  bool keepTimeline = false;         // -l
  std::uint32_t keyframeLimit = 0xFFFFFFFFu;  // -n; all ones is no limit
  std::uint64_t byteLimit = ~std::uint64_t{0};  // -s; all ones is no limit
  std::string reportPath;            // -j; empty when not given, "-" for standard output
  bool infoOnly = false;             // -i
};
