// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/parameter_sets.h"

#include <cstdio>

#include "source/chunk_walk.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

// Finds the parameter sets in force at a keyframe and joins them to its payload when it has none
// of its own. withParameterSets() asks the codec's syntax whether the payload lacks them, has
// parameterSetsBefore() collect them by walking the input from dataStart, tells which source they
// came from and returns the joined bytes; an empty result means no payload was built.
constexpr ReportLine kSetsFromHeader{
    "parameter_sets_from_header", ReportTopic::Note,
    "The first keyframe lacks its parameter sets: those the header states are put in front of it.\n", ""};
constexpr ReportLine kSetsFromBefore{
    "parameter_sets_from_before", ReportTopic::Note,
    "The first keyframe lacks its parameter sets: the last ones before it are put in front of it.\n", ""};

}  // namespace

std::vector<std::uint8_t> parameterSetsBefore(const CodecInfo& codec, const ChunkScanner& scanner,
                                              std::uint64_t dataStart, ChunkRef ref,
                                              const std::vector<std::uint8_t>& stated) {
  const StreamSyntax* syntax = codec.syntax;
  if (syntax == nullptr || syntax->keepParameterSets == nullptr) return stated;
  // The header's, then every sound video chunk before it, in order: the
  // newest sets win.
  std::vector<std::uint8_t> kept = stated;
  ChunkWalk walk(scanner, dataStart, ChunkWalk::Order::ByTag);
  // Stops ahead of the keyframe itself, so its own chunk adds nothing.
  while (walk.next() && walk.ref() < ref) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody earlier = walk.read();
    // A chunk whose size does not fit is passed over, so its bytes cannot replace sets kept
    // earlier.
    if (earlier.sizeFits) syntax->keepParameterSets(earlier.data, earlier.declaredSize, kept);
  }
  return kept;
}

std::vector<std::uint8_t> withParameterSets(const CodecInfo& codec, const ChunkScanner& scanner,
                                            std::uint64_t dataStart, ChunkRef ref, const std::uint8_t* payload,
                                            std::size_t length, const std::vector<std::uint8_t>& stated) {
  const StreamSyntax* syntax = codec.syntax;
  if (syntax == nullptr || syntax->lacksParameterSets == nullptr || payload == nullptr ||
      !syntax->lacksParameterSets(payload, length)) {
    return {};
  }
  const std::vector<std::uint8_t> kept = parameterSetsBefore(codec, scanner, dataStart, ref, stated);
  if (kept.empty()) {
    runReport().tell(kSetsMissing);
    return {};
  }
  // Equality with the header's sets means the walk left them unchanged; with no stated sets,
  // whatever was kept came from the chunks before the keyframe.
  if (!stated.empty() && kept == stated) {
    runReport().tell(kSetsFromHeader);
  } else {
    runReport().tell(kSetsFromBefore);
  }
  std::vector<std::uint8_t> joined = kept;
  joined.insert(joined.end(), payload, payload + length);
  return joined;
}
