// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/stated_size_check.h"

bool decodesAtStatedSize(ResolutionProbe& probe, const std::uint8_t* payload, std::uint32_t length,
                         std::uint32_t width, std::uint32_t height) {
  // A grid of one size: the decode buffer is made for exactly this picture.
  probe.setStep(1);
  probe.setMinWidth(width);
  probe.setMaxWidth(width);
  probe.setMinHeight(height);
  probe.setMaxHeight(height);
  // One decode: no workers, whose buffers of this size would only cost.
  probe.setTrialWorkers(0);
  if (!probe.beginProbe(payload, length)) return false;
  const bool decodes = probe.trialDecode(width, height, false) == ICERR_OK;
  probe.endProbe();
  return decodes;
}
