// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/frame_rate_estimate.h"

#include <cmath>

namespace {

// Fits clock readings to a duration per frame, and separately snaps a rate to a common one or
// checks it against the believable range. The functions share no state; the fit yields seconds per
// frame, the reciprocal of what the other two take.
constexpr double kNtscDivisor = 1001.0;
constexpr double kCommonRates[] = {
    10.0, 12.0, 12.5, 15.0, 24000.0 / kNtscDivisor, 24.0, 25.0, 30000.0 / kNtscDivisor, 30.0,
    50.0, 60000.0 / kNtscDivisor, 60.0,
};

}  // namespace

bool plausibleFrameRate(double framesPerSecond) {
  return std::isfinite(framesPerSecond) && framesPerSecond >= kMinPlausibleRate &&
         framesPerSecond <= kMaxPlausibleRate;
}

double snapToCommonRate(double measured) {
  double best = measured;
  double bestDistance = kSnapTolerance;
  for (const double rate : kCommonRates) {
    // Relative distance, so the tolerance grows with the rate. A measured 23.99 is within it of
    // both 24000/1001 (about 0.0006) and 24 (about 0.0004); the smaller distance wins, giving 24.
    const double distance = std::fabs(measured - rate) / rate;
    if (distance <= bestDistance) {
      best = rate;
      bestDistance = distance;
    }
  }
  return best;
}

double secondsPerFrame(const std::vector<ClockPoint>& points, std::size_t from, std::size_t to) {
  // Sums of centred products, stretch by stretch.
  double frameSpread = 0.0;
  double coSpread = 0.0;
  std::size_t i = from;
  while (i < to) {
    std::size_t end = i;
    double frameSum = 0.0;
    double secondsSum = 0.0;
    while (end < to && points[end].stretch == points[i].stretch) {
      frameSum += points[end].frame;
      secondsSum += points[end].seconds;
      ++end;
    }
    // At least 1, because points[i] matches its own stretch.
    const double count = static_cast<double>(end - i);
    const double frameMean = frameSum / count;
    const double secondsMean = secondsSum / count;
    for (std::size_t k = i; k < end; ++k) {
      const double df = points[k].frame - frameMean;
      frameSpread += df * df;
      coSpread += df * (points[k].seconds - secondsMean);
    }
    i = end;
  }
  // Frames 0, 1, 2 at 0, 0.04, 0.08 s give 0.08 / 2 = 0.04.
  return frameSpread > 0.0 ? coSpread / frameSpread : 0.0;
}
