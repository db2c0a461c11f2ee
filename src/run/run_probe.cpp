// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/run_probe.h"

#include <cstdio>

bool setUpRunProbe(ResolutionProbe& probe, fourcc codec, int inputFd) {
  probe.protectInput(inputFd);
  if (!probe.setCodec(codec)) {
    std::printf("No codec set, quitting...\n");
    return false;
  }
  return true;
}
