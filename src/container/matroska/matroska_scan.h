// SPDX-License-Identifier: GPL-2.0-or-later
// Judging bytes where the element tree is broken (a zeroed head, a hole):
// whether an element could start at an offset, judged by its ID, its size
// and what its first bytes say, never by what a lost parent said. A
// Cluster must show its Timecode, a SimpleBlock a sound block header, a
// BlockGroup a child a group holds; what follows an element must be
// plausible too before the reader accepts it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "container/matroska/ebml_bytes.h"
#include "container/matroska/file_window.h"
#include "container/matroska/matroska_tracks.h"

// A block larger than this is no block (a 4K keyframe is a few MiB).
constexpr std::uint64_t kMaxBlockSize = 64u << 20;
// With no Tracks to name them, block track numbers up to this are taken.
constexpr std::uint64_t kMaxUnnamedTrackNumber = 16;
// This many zero bytes in a row inside a block are a hole, not coded data:
// compressed video and audio never hold such runs, and the smallest holes
// (a disk sector, a download piece) are at least this long.
constexpr std::size_t kHoleZeroRun = 512;

// Whether `count` bytes hold `kHoleZeroRun` zero bytes in a row.
bool holdsZeroRun(const std::uint8_t* bytes, std::size_t count);

class ElementJudge {
 public:
  // `tracks` are the tracks known so far (empty when Tracks was lost); the
  // judge reads them as they grow.
  ElementJudge(FileWindow& window, const std::vector<MatroskaTrack>& tracks) : window_(window), tracks_(tracks) {}

  // Whether blocks of that track number are taken.
  bool trackAccepted(std::uint64_t track) const;
  // The header of an element at `at` (absolute), or nothing.
  std::optional<EbmlElement> headerAt(std::uint64_t at) const;
  // The Timecode of a Cluster whose header is `cluster`, read among its
  // first children (a CRC-32 or a small Void may stand before it).
  std::optional<std::uint64_t> clusterTimecode(const EbmlElement& cluster) const;
  // Whether a SimpleBlock or BlockGroup could start with this header: a
  // known size no larger than a block, and a sound block header (a group:
  // a first child of a group).
  bool plausibleBlockStart(const EbmlElement& element) const;
  // Whether a top-level element (or an EBML header or Segment) could start
  // with this header: its size known (a Cluster or Segment may leave it
  // unknown) and, for a Cluster, its Timecode there.
  bool plausibleTopLevel(const EbmlElement& element) const;
  // Whether what stands at `at` may follow a block: the end of the data,
  // another block, a top-level element or a Void, or the first byte of one
  // where the data ends too soon after it to judge more.
  bool plausibleFollowerAt(std::uint64_t at) const;
  // Whether a hole starts at `at`: `kHoleZeroRun` zero bytes, or zeros to
  // the end of the data.
  bool zeroRunAt(std::uint64_t at) const;

 private:
  FileWindow& window_;
  const std::vector<MatroskaTrack>& tracks_;
};

// Whether a byte can begin an element the scan looks for: a block, or a
// top-level element (or an EBML header or Segment).
bool isScanLeadByte(std::uint8_t byte);
