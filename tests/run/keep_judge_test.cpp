// SPDX-License-Identifier: GPL-2.0-or-later
// The copy's one keep decision over a run of chunks: the keep rule's chain
// carried from chunk to chunk, and the parameter sets asked for in front
// of the first keyframe written alone.
#include "run/keep_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds short runs of chunks to a KeepJudge and compares its answer for each chunk with the
// expected one: whether the chunk is appended, and whether parameter sets go in front of it. The
// answers depend on what came before, so a run's chunks must be judged in order by the same judge.
struct Chunk {
  ChunkKind kind;
  bool sound;
};

struct Verdict {
  bool append;
  bool withParameterSets;
};

constexpr ChunkKind K = ChunkKind::Keyframe;
constexpr ChunkKind D = ChunkKind::DeltaFrame;
constexpr ChunkKind A = ChunkKind::Audio;

}  // namespace

TEST(KeepJudge, ChainAndParameterSetsOverARun) {
  // The two lists run in parallel: verdicts needs an entry for each chunk, as the loop indexes
  // both by the chunk's position.
  struct Case {
    std::string what;
    std::vector<Chunk> chunks;
    std::vector<Verdict> verdicts;
  };
  const Case cases[] = {
      {"sets before the first keyframe only",
       {{K, true}, {D, true}, {A, true}, {K, true}},
       {{true, true}, {true, false}, {true, false}, {true, false}}},
      {"a damaged first keyframe: the next one written gets them",
       {{K, false}, {D, true}, {K, true}, {D, true}},
       {{false, false}, {false, false}, {true, true}, {true, false}}},
      {"a damaged delta ends the chain until the next keyframe",
       {{K, true}, {D, false}, {D, true}, {A, true}, {K, true}, {D, true}},
       {{true, true}, {false, false}, {false, false}, {false, false}, {true, false}, {true, false}}},
      {"sound before any keyframe is not kept",
       {{A, true}, {D, true}, {K, true}},
       {{false, false}, {false, false}, {true, true}}},
  };
  const CodecInfo& row = *findCodec(kCodecDiv3);
  const std::uint8_t payload[16] = {};
  for (const Case& c : cases) {
    // Made anew for each case, so that neither a chain nor sets already asked for carry over from
    // the case before.
    AudioLead lead;
    KeepJudge judge(row, true, lead, nullptr);
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      ChunkBody body;
      body.data = payload;
      body.span = body.declaredSize = sizeof payload;
      body.sizeFits = c.chunks[i].sound;
      // Chunks lie end to end, 32 bytes each: the first spans 100 to 132, the second 132 to 164.
      const KeepAnswer answer = judge.judge(c.chunks[i].kind, 100 + 32 * i, 132 + 32 * i, body, c.chunks[i].sound);
      EXPECT_EQ(answer.step.append, c.verdicts[i].append) << c.what << ", chunk " << i;
      EXPECT_EQ(answer.withParameterSets, c.verdicts[i].withParameterSets) << c.what << ", chunk " << i;
    }
  }
}
