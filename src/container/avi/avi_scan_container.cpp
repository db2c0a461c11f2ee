// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/avi/avi_scan_container.h"

#include <utility>

namespace {

// Sorts a chunk kind into the stream it feeds. A palette change counts as video, while structure
// and index finds come out as Other.
StreamKind streamOf(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::Keyframe:
    case ChunkKind::DeltaFrame:
    case ChunkKind::PaletteChange:
      return StreamKind::Video;
    case ChunkKind::Audio:
      return StreamKind::Audio;
    case ChunkKind::None:
    case ChunkKind::IndexReached:
    case ChunkKind::Boundary:
      break;
  }
  return StreamKind::Other;
}

}  // namespace

AviScanContainer::AviScanContainer(const ChunkScanner& scanner, std::uint64_t from, ContainerFacts facts)
    : scanner_(scanner), facts_(std::move(facts)) {
  // Needed before next, which uses walk_ without checking that it holds a walk.
  resync(from);
}

bool AviScanContainer::resync(std::uint64_t offset) {
  body_ = ChunkBody{};
  walk_.emplace(scanner_, offset, ChunkWalk::Order::BySize);
  return true;
}

bool AviScanContainer::next(ContainerUnit& unit) {
  // Lets go of the previous unit's own bytes even when the walk then ends.
  body_.owned.reset();
  if (!walk_->next()) return false;
  body_ = walk_->read();
  // A reused unit keeps no payload or times from an earlier call; the bytes are lent through
  // found.data and payload stays empty.
  unit = ContainerUnit{};
  FoundChunk& found = unit.found;
  found.kind = walk_->kind();
  found.ref = walk_->ref();
  found.nextRef = walk_->nextRef();
  found.data = body_.data;
  found.span = body_.span;
  found.declaredSize = body_.declaredSize;
  found.sizeFits = body_.sizeFits;
  found.held = body_.owned != nullptr;
  unit.kind = streamOf(found.kind);
  unit.keyframe = found.kind == ChunkKind::Keyframe;
  return true;
}
