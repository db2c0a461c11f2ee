// SPDX-License-Identifier: GPL-2.0-or-later
// The copy stage's keep rule, case by case: every kind, with and without a
// size that fits, inside and outside the chain, with and without audio.
#include "run/keep_rule.h"

#include <gtest/gtest.h>

namespace {

struct KeepCase {
  ChunkKind kind;
  bool sizeFits;
  bool chain;
  bool audioDetected;
  bool append;
  CopyCount count;
  bool chainAfter;
};

constexpr ChunkKind K = ChunkKind::Keyframe;
constexpr ChunkKind D = ChunkKind::DeltaFrame;
constexpr ChunkKind A = ChunkKind::Audio;
constexpr ChunkKind P = ChunkKind::PaletteChange;

const KeepCase kKeepCases[] = {
    // A keyframe that fits is written and starts a chain, whatever came before.
    {K, true, false, false, true, CopyCount::KeyWritten, true},
    {K, true, true, true, true, CopyCount::KeyWritten, true},
    // One that does not fit is skipped and ends the chain.
    {K, false, true, true, false, CopyCount::KeySkipped, false},
    {K, false, false, false, false, CopyCount::KeySkipped, false},
    // Deltas only inside the chain; one that does not fit ends it.
    {D, true, true, false, true, CopyCount::DeltaWritten, true},
    {D, true, false, true, false, CopyCount::DeltaSkipped, false},
    {D, false, true, true, false, CopyCount::DeltaSkipped, false},
    // Audio only inside the chain and only when detected; skipped audio that
    // fits leaves the chain standing.
    {A, true, true, true, true, CopyCount::AudioWritten, true},
    {A, true, true, false, false, CopyCount::AudioSkipped, true},
    {A, true, false, true, false, CopyCount::AudioSkipped, false},
    {A, false, true, true, false, CopyCount::AudioSkipped, false},
    // Palette changes and the index are neither copied nor counted, and
    // leave the chain as it was, fitting or not.
    {P, true, true, true, false, CopyCount::None, true},
    {P, false, true, true, false, CopyCount::None, true},
    {P, false, false, true, false, CopyCount::None, false},
    {ChunkKind::IndexReached, true, true, true, false, CopyCount::None, true},
};

TEST(KeepRule, Table) {
  for (const KeepCase& c : kKeepCases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " fits " << c.sizeFits << " chain "
                                      << c.chain << " audio " << c.audioDetected);
    const KeepStep step = keepStep(c.kind, c.sizeFits, c.chain, c.audioDetected);
    EXPECT_EQ(step.append, c.append);
    EXPECT_EQ(step.count, c.count);
    EXPECT_EQ(step.chain, c.chainAfter);
  }
}

}  // namespace
