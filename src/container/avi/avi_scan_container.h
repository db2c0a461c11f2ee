// SPDX-License-Identifier: GPL-2.0-or-later
// An AVI read by its raw scan: the movie chunks found by their tags, one
// after another as the copy takes them (source/chunk_walk.h), each yielded
// as a unit with its chunk kind, place and bytes. The facts are those the
// run settled by its header, switches and trial decoding, since a raw scan
// states none of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "container/container_reader.h"
#include "source/chunk_scanner.h"
#include "source/chunk_walk.h"

class AviScanContainer : public Container {
 public:
  // Reads the chunks of `scanner` (which must outlive the reader) from the
  // first tag found at or after `from`.
  AviScanContainer(const ChunkScanner& scanner, std::uint64_t from, ContainerFacts facts);

  const ContainerFacts& facts() const override { return facts_; }
  // A unit's bytes stay valid until the next call, or until the input is
  // read elsewhere when they lie in its read buffer.
  bool next(ContainerUnit& unit) override;
  bool resync(std::uint64_t offset) override;

 private:
  const ChunkScanner& scanner_;
  ContainerFacts facts_;
  std::optional<ChunkWalk> walk_;
  ChunkBody body_;  // the latest unit's bytes, when the reader holds them
};
