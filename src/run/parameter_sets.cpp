// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/parameter_sets.h"

#include <cstdio>

#include "source/chunk_walk.h"

std::vector<std::uint8_t> withParameterSets(const CodecInfo& codec, const ChunkScanner& scanner,
                                            std::uint64_t dataStart, ChunkRef ref, const ChunkBody& body) {
  const StreamSyntax* syntax = codec.syntax;
  if (syntax == nullptr || syntax->lacksParameterSets == nullptr || !body.sizeFits ||
      !syntax->lacksParameterSets(body.data, body.declaredSize)) {
    return {};
  }
  // Every sound video chunk before it, in order: the newest sets win.
  std::vector<std::uint8_t> kept;
  ChunkWalk walk(scanner, dataStart, ChunkWalk::Order::Tagged);
  while (walk.next() && walk.ref() < ref) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody earlier = walk.read();
    if (earlier.sizeFits) syntax->keepParameterSets(earlier.data, earlier.declaredSize, kept);
  }
  if (kept.empty()) {
    std::printf("The first keyframe lacks its parameter sets, and no chunk before it holds them.\n");
    return {};
  }
  std::printf("The first keyframe lacks its parameter sets: the last ones before it are put in front of it.\n");
  std::vector<std::uint8_t> joined = kept;
  joined.insert(joined.end(), body.data, body.data + body.declaredSize);
  return joined;
}
