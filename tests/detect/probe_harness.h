// SPDX-License-Identifier: GPL-2.0-or-later
// A ResolutionProbe set up as the run driver sets it up, over a scripted
// decompressor, with its console report captured.
#pragma once

#include <cstdint>
#include <string>

#include "detect/resolution_probe.h"
#include "platform/scripted_decompressor.h"
#include "platform/stdout_capture.h"

struct ProbeBounds {
  std::uint32_t minWidth = 176;
  std::uint32_t maxWidth = 1200;
  std::uint32_t minHeight = 160;
  std::uint32_t maxHeight = 720;
  std::uint32_t step = 16;
};

inline void configure(ResolutionProbe& probe, fourcc codec, const ProbeBounds& bounds = {}) {
  probe.setCodec(codec);
  probe.setStep(bounds.step);
  probe.setMinWidth(bounds.minWidth);
  probe.setMinHeight(bounds.minHeight);
  probe.setMaxWidth(bounds.maxWidth);
  probe.setMaxHeight(bounds.maxHeight);
}

// What one probe call gave.
struct ProbeOutcome {
  bool found = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string report;  // what it printed
};

inline ProbeOutcome probeOnce(ResolutionProbe& probe, const std::uint8_t* payload, std::uint32_t length,
                              const std::string& captureName) {
  WorkInScratchDirectory directory(captureName + "-dir");
  ProbeOutcome outcome;
  StdoutCapture capture(captureName + ".txt");
  outcome.found = probe.probeKeyframe(payload, length);
  outcome.report = capture.text();
  if (outcome.found) {
    outcome.width = probe.foundWidth();
    outcome.height = probe.foundHeight();
  }
  return outcome;
}
