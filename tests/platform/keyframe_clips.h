// SPDX-License-Identifier: GPL-2.0-or-later
// Real clips for the decoder and the probe, and the keyframe payloads in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"

// MS MPEG-4 v3 ("div3"), 8 s at 25 fps, a keyframe every 25 frames, low
// quantizer.
std::string div3Clip(std::uint32_t width, std::uint32_t height);
// MPEG-4 Visual ("DIVX", strict: the picture size only in the first frame),
// with a noise texture so that real pictures are not flat.
std::string divxClip(std::uint32_t width, std::uint32_t height);

// The keyframe payloads of an intact clip, in order. MPEG-4 keyframes after
// the first get the first frame's headers (up to its first picture start
// code) in place of their own group header, so that each states its size.
std::vector<Bytes> keyframePayloads(const std::string& clip);

// The first frame of a clip as ffmpeg converts it: 24-bit BGR, bottom-up.
Bytes firstFrameBottomUpBgr(const std::string& clip);
