// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/source_position.h"

#include "source/avi_header.h"
#include "source/chunk_tags.h"
#include "source/chunk_walk.h"

std::uint64_t videoFramesBeforePreview(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner,
                                       ChunkRef previewStart) {
  if (plan.keepTimeline && plan.startKeyframe == 1) return 0;
  std::uint64_t from = plan.dataStart;
  if (plan.headerPresent) {
    // The movie list's data, found by walking the RIFF form's chunks from
    // past the form's own 12-byte header.
    const std::uint64_t movie = findMovieList(input, kListHeaderSize);
    if (movie == kNotFound) return 0;
    from = movie + kListHeaderSize;
  }
  std::uint64_t frames = 0;
  ChunkWalk walk(scanner, from, ChunkWalk::Order::ByTag);
  while (walk.next() && walk.ref() < previewStart) {
    if (isVideoChunk(walk.kind())) ++frames;
  }
  return frames;
}
