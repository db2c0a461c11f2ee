// SPDX-License-Identifier: GPL-2.0-or-later
// Confirms a picture size that a keyframe states itself (in an MPEG-4 video
// object layer header) by decoding the keyframe once at that size.
#pragma once

#include <cstdint>

#include "detect/resolution_probe.h"

// One trial decode through `probe`, whose codec is set; true when the
// keyframe decodes at width x height. Sets the probe's bounds to that size.
bool decodesAtStatedSize(ResolutionProbe& probe, const std::uint8_t* payload, std::uint32_t length,
                         std::uint32_t width, std::uint32_t height);
