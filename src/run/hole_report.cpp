// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/hole_report.h"

#include <cstdint>

#include "common/riff_tags.h"
#include "run/report_lines.h"
#include "run/run_report.h"
#include "source/zero_run.h"

namespace {

// A ChunkRef is the offset just past a chunk's tag.
constexpr std::uint64_t kTagSize = 4;

}  // namespace

void tellHoleAfter(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body) {
  if (nextRef == kNotFound || ref == kNotFound) return;
  const std::uint64_t tag = std::uint64_t{ref} - kTagSize;
  const std::uint64_t nextTag = std::uint64_t{nextRef} - kTagSize;
  if (!body.sizeFits) {
    const std::uint64_t payload = tag + kChunkHeaderSize;
    if (nextTag > payload) runReport().tell(kHole, {payload, nextTag - payload, true});
    return;
  }
  // Header, payload and the pad byte of an odd size.
  const std::uint64_t end = tag + kChunkHeaderSize + body.declaredSize + (body.declaredSize & 1u);
  // Fewer bytes than a chunk header are no hole (as the timeline counts).
  if (nextTag > end + kChunkHeaderSize) runReport().tell(kHole, {end, nextTag - end, false});
}

void tellZeroRunIn(ChunkRef ref, const ChunkBody& body) {
  if (ref == kNotFound || body.data == nullptr) return;
  const std::uint32_t first = firstLongZeroRun(body.data, body.declaredSize);
  if (first >= body.declaredSize) return;
  std::uint32_t end = first;
  while (end < body.declaredSize && body.data[end] == 0) ++end;
  const std::uint64_t payload = std::uint64_t{ref} - kTagSize + kChunkHeaderSize;
  runReport().tell(kHole, {payload + first, end - first, true});
}
