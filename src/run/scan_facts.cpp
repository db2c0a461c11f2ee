// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/scan_facts.h"

// Carries over only what the plan settled; anything else in ContainerFacts keeps the value it is
// constructed with.
ContainerFacts scanFactsOf(const RunPlan& plan) {
  ContainerFacts facts;
  facts.codec = plan.codec;
  facts.width = plan.width;
  facts.height = plan.height;
  facts.frameRate = plan.frameRate;
  facts.videoForm = plan.videoForm;
  facts.audio = plan.audio;
  return facts;
}
