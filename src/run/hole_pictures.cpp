// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/hole_pictures.h"

#include <algorithm>
#include <cmath>

namespace {

// Pictures counted from the bytes left: `rest` at `each` bytes a picture,
// a fraction of one from `fraction` on counting as one more.
double counted(double rest, double each, double fraction) {
  return each > 0.0 ? std::max(0.0, std::floor(rest / each + 1.0 - fraction)) : 0.0;
}

}  // namespace

std::uint64_t picturesInHole(double bytes, const HoleReferences& hole, const PictureShares& shares) {
  const std::uint64_t predicted = hole.refreshLost && hole.references > 0 ? hole.references - 1 : hole.references;
  double rest = bytes - static_cast<double>(predicted) * (shares.reference + shares.sound);
  if (hole.refreshLost) {
    // Before the refresh: pictures of either kind, at their mean.
    rest -= shares.refresh + shares.sound;
    const double each = (shares.reference + shares.unreferenced) / 2 + shares.sound;
    return hole.references + static_cast<std::uint64_t>(counted(rest, each, kBeforeRefreshFraction));
  }
  const double others = counted(rest, shares.unreferenced + shares.sound, kUnreferencedFraction);
  return hole.references + std::min(static_cast<std::uint64_t>(others), hole.mostUnreferenced);
}
