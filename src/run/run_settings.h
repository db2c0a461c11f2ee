// SPDX-License-Identifier: GPL-2.0-or-later
// The run's settings and findings: one process-wide record, filled by the
// command line and by the stages of the run.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "common/fourcc.h"

struct RunSettings {
  fourcc codec = kCodecNull;         // -c; else the AVI header's, else "div3"
  std::int32_t startKeyframe = 1;    // -k
  std::uint16_t width = 0;           // -h, the AVI header, or detection
  std::uint16_t height = 0;          // -v, the AVI header, or detection
  double frameRate = 0.0;            // -r, the AVI header, or the default
  bool frameRateDefaulted = false;   // neither -r nor a header gave the rate
  bool forceDetection = false;       // -f
  bool audioRequested = false;       // -a
  bool contactSheet = false;         // -t
  bool keepTimeline = false;         // -l
  bool audioDetected = false;        // the audio vote agreed
  std::int32_t audioBitrate = 0;     // kbit/s times 1024
  std::int32_t audioSampleRate = 0;  // Hz
  AudioFormat audioFormat;           // what the preview says its audio is
  std::uint32_t keyframeLimit = 0xFFFFFFFFu;  // -n; all ones is no limit
  std::uint64_t byteLimit = ~std::uint64_t{0};  // -s; all ones is no limit
  std::uint64_t dataStart = 0;       // first non-zero byte of the input
  bool headerPresent = false;        // the input begins with an AVI header
};

RunSettings& runSettings();

// The audio fields from a format found (or not: present() false).
void useAudioFormat(RunSettings& settings, const AudioFormat& format);

// Candidate picture sizes for resolution detection.
constexpr std::uint32_t kMinWidth = 176;
constexpr std::uint32_t kMaxWidth = 1200;
constexpr std::uint32_t kMinHeight = 160;
constexpr std::uint32_t kMaxHeight = 720;
constexpr std::uint32_t kSizeStep = 16;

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
