// SPDX-License-Identifier: GPL-2.0-or-later
// Frame rates measured from the streams: how a measurement is fitted, the
// common rates it snaps to, and the range a rate must lie in to be believed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr double kMinPlausibleRate = 1.0;
constexpr double kMaxPlausibleRate = 120.0;
// A measured rate this close to a common rate is taken to be that rate.
constexpr double kSnapTolerance = 0.005;

bool plausibleFrameRate(double framesPerSecond);

// The common rate nearest the measured one when it lies within
// kSnapTolerance of it (NTSC rates as their exact fractions), else the
// measured rate itself.
double snapToCommonRate(double measured);

// One video frame seen while reading ahead: its number among the frames
// seen, the time another clock (the audio) had reached by then, and the
// stretch of undamaged chunks it belongs to.
struct ClockPoint {
  std::uint32_t frame = 0;
  double seconds = 0.0;
  std::uint32_t stretch = 0;
};

// Seconds per video frame over points [from, to): the least-squares slope of
// seconds over frame numbers, each stretch with its own offset (a gap in the
// data loses time on one clock but not on the other). 0 when the points do
// not determine a slope.
double secondsPerFrame(const std::vector<ClockPoint>& points, std::size_t from, std::size_t to);
