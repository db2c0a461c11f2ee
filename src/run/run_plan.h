// SPDX-License-Identifier: GPL-2.0-or-later
// The preview the run will write, put together by the driver from the
// switches and what the stages found: the header's facts, the stated or
// detected size, the audio format, the rate choice. The copy stage, the
// writer's stream descriptors and the contact sheet read it.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "common/fourcc.h"
#include "common/stream_syntax.h"

// The clock an AVI's audio chunks are timed by: a unit of dwScale / dwRate
// seconds is dwSampleSize bytes, or, for a stream without a sample size, a
// block of nBlockAlign bytes, or else a whole chunk.
struct AudioChunkClock {
  std::uint32_t scale = 0;       // dwScale
  std::uint32_t rate = 0;        // dwRate
  std::uint32_t sampleSize = 0;  // dwSampleSize
  std::uint32_t blockAlign = 0;  // nBlockAlign
  double start = 0.0;            // dwStart, in seconds after the movie's start
  bool present() const { return scale > 0 && rate > 0; }
};

struct RunPlan {
  fourcc codec = kCodecNull;         // -c, else the AVI header's, else "div3"
  std::uint16_t width = 0;           // -h, the AVI header, or detection
  std::uint16_t height = 0;          // -v, the AVI header, or detection
  double frameRate = 0.0;            // -r, the AVI header, the streams, or the default
  AudioFormat audio;                 // the preview's audio; not present() for none
  bool audioRequested = false;       // -a: says which line reports no audio
  AudioChunkClock headerAudioClock;  // the header's audio stream, when it states one
  std::uint64_t dataStart = 0;       // first non-zero byte of the input
  bool headerPresent = false;        // the input begins with an AVI header
  std::int32_t startKeyframe = 1;    // -k
  bool keepTimeline = false;         // -l
  std::uint32_t keyframeLimit = 0xFFFFFFFFu;  // -n; all ones is no limit
  std::uint64_t byteLimit = ~std::uint64_t{0};  // -s; all ones is no limit
  // How the video chunks carry their payloads, as the header's record says
  // (H.264's avcC); the default form when it says nothing.
  PayloadForm videoForm;

  bool withAudio() const { return audio.present(); }
};

constexpr double kDefaultFrameRate = 24.5;

// The frame rates a preview is written at, from -r or a header: every one
// gives a rate / scale pair of 32-bit values that players read. Outside it
// a header's rate counts as none.
constexpr double kMinFrameRate = 0.001;
constexpr double kMaxFrameRate = 1000000.0;
inline bool usableFrameRate(double rate) { return rate >= kMinFrameRate && rate <= kMaxFrameRate; }

// The largest picture side a preview is written for: players refuse a
// zero side, and sides past this come only from damaged headers.
constexpr std::uint32_t kMaxPictureSide = 8192;

inline bool usablePictureSize(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}
