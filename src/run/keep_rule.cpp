// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/keep_rule.h"

KeepStep keepStep(ChunkKind kind, bool sizeFits, bool chain, bool audioDetected) {
  KeepStep step;
  step.chain = chain;
  switch (kind) {
    case ChunkKind::Keyframe:
      // A keyframe that fits starts a new chain.
      step.append = sizeFits;
      step.count = sizeFits ? CopyCount::KeyWritten : CopyCount::KeySkipped;
      step.chain = sizeFits;
      break;
    case ChunkKind::DeltaFrame:
      step.append = sizeFits && chain;
      step.count = step.append ? CopyCount::DeltaWritten : CopyCount::DeltaSkipped;
      step.chain = sizeFits && chain;
      break;
    case ChunkKind::Audio:
      step.append = sizeFits && chain && audioDetected;
      step.count = step.append ? CopyCount::AudioWritten : CopyCount::AudioSkipped;
      step.chain = sizeFits && chain;
      break;
    default:
      // Palette changes and anything else are neither copied nor counted,
      // and leave the chain as it was.
      break;
  }
  return step;
}
