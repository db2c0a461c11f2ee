// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/block_edge_measure.h"

#include <cstdlib>

// Visits each pair of horizontal or vertical neighbours once, adds its absolute difference to an
// edge or an inner sum, and divides each sum by its own pair count.
BlockEdges measureBlockEdges(const std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height,
                             std::uint32_t block) {
  BlockEdges edges;
  // Two blocks each way, of at least 2 samples, give pairs of both kinds, so neither count divided
  // by below is zero.
  if (block < 2 || width < 2 * block || height < 2 * block ||
      plane.size() < static_cast<std::size_t>(width) * height) {
    return edges;
  }
  std::uint64_t edgeSum = 0, edgeCount = 0, innerSum = 0, innerCount = 0;
  const auto add = [&](int a, int b, bool edge) {
    const auto step = static_cast<std::uint64_t>(std::abs(a - b));
    (edge ? edgeSum : innerSum) += step;
    ++(edge ? edgeCount : innerCount);
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = plane.data() + static_cast<std::size_t>(y) * width;
    const std::uint8_t* above = y != 0 ? row - width : nullptr;
    for (std::uint32_t x = 0; x < width; ++x) {
      // With blocks of 8, x = 8 against 7 is an edge pair, 9 against 8 an inner one.
      if (x != 0) add(row[x], row[x - 1], x % block == 0);
      if (above != nullptr) add(row[x], above[x], y % block == 0);
    }
  }
  edges.edgeStep = static_cast<double>(edgeSum) / static_cast<double>(edgeCount);
  edges.innerStep = static_cast<double>(innerSum) / static_cast<double>(innerCount);
  return edges;
}
