// SPDX-License-Identifier: GPL-2.0-or-later
// Fixed offsets of a conventional AVI file's start, as the header probe reads
// them: RIFF header, "LIST" "hdrl", the 56-byte "avih", then the first
// stream's "strh" and its bitmap "strf".
#pragma once

#include <cstdint>

#include "common/riff_tags.h"

constexpr std::uint32_t kProbeRiffTagOffset = 0;
constexpr std::uint32_t kProbeFormOffset = 8;
constexpr std::uint32_t kProbeStreamTypeOffset = 108;  // strh fccType
constexpr std::uint32_t kProbeScaleOffset = 128;   // strh dwScale
constexpr std::uint32_t kProbeRateOffset = 132;    // strh dwRate
constexpr std::uint32_t kProbeFormatTagOffset = 164;  // the "strf" tag
constexpr std::uint32_t kProbeWidthOffset = 176;   // strf biWidth
constexpr std::uint32_t kProbeHeightOffset = 180;  // strf biHeight
constexpr std::uint32_t kProbeCompressionOffset = 188;  // strf biCompression
