// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_probe.h"

#include <cstring>
#include <vector>

#include "container/matroska/matroska_ids.h"
#include "container/matroska/matroska_scan.h"

// Searches one block of the input for the Cluster ID's bytes and has each match judged as an
// element, since the same four bytes can turn up by chance inside frame data.
bool showsMatroskaCluster(const InputFile& input, std::uint64_t from) {
  const ReadBlock block = input.readAt(from, kClusterSearchReach);
  const std::uint8_t id[] = {kClusterId >> 24, (kClusterId >> 16) & 0xFF, (kClusterId >> 8) & 0xFF, kClusterId & 0xFF};
  FileWindow window(input);
  const std::vector<MatroskaTrack> none;
  const ElementJudge judge(window, none);
  const std::uint8_t* bytes = block.bytes.get();
  for (std::size_t at = 0; at + sizeof id <= block.count;) {
    const void* found = memmem(bytes + at, block.count - at, id, sizeof id);
    if (found == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
    // `at` counts from the block's start, so `from` is added to give the file offset the judge
    // reads at.
    const std::optional<EbmlElement> cluster = judge.headerAt(from + at);
    if (cluster && cluster->id == kClusterId && judge.plausibleTopLevel(*cluster)) return true;
    // One byte on, or memmem would find the rejected match again.
    ++at;
  }
  return false;
}
