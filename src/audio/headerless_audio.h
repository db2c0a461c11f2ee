// SPDX-License-Identifier: GPL-2.0-or-later
// Sound without frame headers in a file without a header (PCM, raw AAC):
// what the chunks show of it, and the formats inferred from that. The bytes
// carry no mark of such a format; its rate and channels are found from how
// much sound stands beside each video frame, which only fits a standard
// frame rate for the right ones.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/audio_format.h"

// The audio chunks of a stretch of the movie and the video frames between
// the first and the last of them.
struct AudioSpan {
  std::vector<std::vector<std::uint8_t>> chunks;  // the first payloads, whole
  std::uint64_t audioBytes = 0;                   // of every audio chunk of the stretch
  std::uint32_t audioChunks = 0;
  std::uint32_t videoFrames = 0;
};

// Frame rates a video is made at, and how far a rate found from the sound
// may lie from one (relative). Where a format fits a film or television
// rate and another one of the doubled rates (mono at 25 frames a second
// and stereo at 50), the first is taken.
inline constexpr double kFilmFrameRates[] = {23.976, 24.0, 25.0, 29.97, 30.0};
inline constexpr double kDoubledFrameRates[] = {50.0, 59.94, 60.0};
constexpr double kFrameRateTolerance = 0.015;

// How far `rate` lies from `givenRate` when that is not 0, else from the
// nearest standard frame rate, relative; a rate off the film rates counts
// further, by the tolerance, than any that fits one. At kFitsNoRate or
// beyond, it fits none.
double offStandardFrameRate(double rate, double givenRate);
constexpr double kFitsNoRate = 2 * kFrameRateTolerance;

// 16-bit PCM, mono or stereo at 44.1 or 48 kHz: the one whose byte rate
// gives the video a standard frame rate (or `givenRate`), when the chunks'
// samples also run smoothly from one to the next as sound does.
std::optional<AudioFormat> inferPcm(const AudioSpan& span, double givenRate);

// The format a preview describes raw AAC with (one frame a block, 1024
// samples a frame), from its AudioSpecificConfig, its rate and channels,
// and the bytes a second the chunks hold.
AudioFormat rawAacFormat(const std::vector<std::uint8_t>& audioSpecificConfig, std::uint32_t sampleRate,
                         std::uint16_t channels, std::uint32_t bytesPerSecond);
