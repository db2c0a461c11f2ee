// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/run_probe.h"

#include "run/run_report.h"

namespace {

// Readies a probe for the run: the input descriptor is protected before the codec is set, and a
// refusal is told to the run report.
constexpr ReportLine kNoCodecSet{"no_codec_set", ReportTopic::Refusal, "No codec set, quitting...\n", ""};

}  // namespace

bool setUpRunProbe(ResolutionProbe& probe, fourcc codec, int inputFd) {
  probe.protectInput(inputFd);
  if (!probe.setCodec(codec)) {
    runReport().tell(kNoCodecSet);
    return false;
  }
  return true;
}
