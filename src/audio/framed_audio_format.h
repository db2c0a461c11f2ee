// SPDX-License-Identifier: GPL-2.0-or-later
// What a preview's audio stream header and format say about a framed stream
// found without a header: the stream as its frames describe it.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "audio/audio_frame.h"

// nBlockAlign of variable-bitrate MP3: every frame counts as one block.
constexpr std::uint16_t kVariableMp3BlockAlign = 1152;

// MPEG audio: MP3 for Layer III, MP2 for Layers I and II. `reportedBitrate`
// is what the audio line prints. Constant-bitrate MP3 is timed by its byte
// rate; variable-bitrate MP3 frame by frame (dwScale the frame's samples,
// dwRate the sample rate); MP2 frame by frame with the frame length as the
// block, so that a chunk of several frames counts as several.
AudioFormat mpegAudioFormat(const AudioFrame& stream, bool variableBitrate, std::int32_t reportedBitrate);

// AC-3, as FFmpeg's AVI muxer describes it: 1536 samples a frame, the
// frame length as the block, bytes per second from the bitrate.
AudioFormat ac3AudioFormat(const AudioFrame& stream);

// A stream whose chunks players cannot count frame by frame (frames laid
// across chunks, or frames of varying length several to a chunk),
// described by its bytes as its own writer did: dwScale 1, dwRate and
// nAvgBytesPerSec the byte rate, nBlockAlign 1, dwSampleSize 1.
void describeByBytes(AudioFormat& format, std::uint32_t bytesPerSecond);
