// SPDX-License-Identifier: GPL-2.0-or-later
// The H.264 stream syntax of the codec table (Annex B NAL units in AVI
// chunks): the keyframe rule, the size and fixed rate of the SPS, and the
// parameter sets a preview's first picture needs (common/stream_syntax.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "source/keyframe_rules.h"

// A chunk is a keyframe when its payload, Annex B units behind start codes
// or units behind four-byte lengths (source/h264_length_prefix.h), holds an
// IDR slice (type 5) before any other slice, or a recovery point SEI and then
// an I-slice, after an SPS in Annex B form: how x264 marks the keyframes of
// an open GOP (a length-prefixed stream keeps its SPS apart). Only `length`
// bytes are there of the chunk's `declaredSize`; NeedsMoreBytes when they
// end before the rule could decide.
KeyframeVerdict h264KeyframeVerdict(const std::uint8_t* payload, std::size_t length, std::size_t declaredSize);

// How far into a payload the first slice may begin and still be judged.
constexpr std::size_t kH264KeyframeDepth = kKeyframeRuleDepth;
