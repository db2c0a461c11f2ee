// SPDX-License-Identifier: GPL-2.0-or-later
// How blocky a decoded picture plane is: the mean step between neighbouring
// samples across the edges of its transform blocks, against the mean step
// between neighbours inside them. A picture reconstructed as its encoder
// did shows little more at the edges than inside; one reconstructed with a
// wrong quantiser scale (a wrong initial QP or chroma QP offset) has each
// block's residual wrong, and the errors jump at the block edges.
#pragma once

#include <cstdint>
#include <vector>

struct BlockEdges {
  double edgeStep = 0;   // mean step across block edges
  double innerStep = 0;  // mean step inside blocks
  // Edge over inner step; 0 for a plane without detail (a flat picture
  // looks alike under any scale).
  double ratio() const { return innerStep > 0 ? edgeStep / innerStep : 0; }
};

// The steps of `plane` (width x height samples, rows without padding) with
// blocks of `block` samples; zero when the plane holds no two blocks a way.
BlockEdges measureBlockEdges(const std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height,
                             std::uint32_t block);
