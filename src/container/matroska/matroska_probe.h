// SPDX-License-Identifier: GPL-2.0-or-later
// Whether an input whose head was lost is what is left of a Matroska file:
// a Cluster, with its Timecode among its first children, stands soon after
// the lost bytes.
#pragma once

#include <cstdint>

#include "source/input_file.h"

// Bytes after the lost head searched for a Cluster (a Cluster of a high
// bitrate file is a few MiB; the head lost is seldom cut on one's edge).
constexpr std::uint32_t kClusterSearchReach = 8u << 20;

// Whether a sound Cluster starts within `kClusterSearchReach` bytes of `from`.
bool showsMatroskaCluster(const InputFile& input, std::uint64_t from);
