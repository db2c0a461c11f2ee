// SPDX-License-Identifier: GPL-2.0-or-later
// The Tracks element: one TrackEntry a track, naming its number (which the
// blocks carry), its kind, its codec and the codec's private data, and the
// picture size or the audio format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/matroska/ebml_bytes.h"

// TrackType values.
constexpr std::uint64_t kTrackTypeVideo = 1;
constexpr std::uint64_t kTrackTypeAudio = 2;
constexpr std::uint64_t kTrackTypeSubtitle = 17;
// ContentCompAlgo: header stripping, the settings' bytes left out of every
// frame's front.
constexpr std::uint64_t kCompressionHeaderStripping = 3;
// A SamplingFrequency or Channels when the Audio element leaves it out.
constexpr double kDefaultSamplingFrequency = 8000.0;
constexpr std::uint64_t kDefaultChannels = 1;

struct MatroskaTrack {
  std::uint64_t number = 0;
  std::uint64_t uid = 0;
  std::uint64_t type = 0;
  std::string codecId;  // "V_MPEG4/ISO/AVC", "A_AC3", "V_VP9", "A_OPUS", ...
  std::vector<std::uint8_t> codecPrivate;
  std::uint64_t defaultDurationNs = 0;  // 0: not stated
  // Nanoseconds the codec delays its output (Opus's pre-skip): the blocks'
  // times run that far ahead of when their frames play.
  std::uint64_t codecDelayNs = 0;
  std::uint64_t pixelWidth = 0;
  std::uint64_t pixelHeight = 0;
  double samplingFrequency = 0.0;
  std::uint64_t channels = 0;
  std::uint64_t bitDepth = 0;  // 0: not stated
  // The frames' content compression, when a ContentEncoding states one:
  // its algorithm and its settings (the stripped bytes, for header
  // stripping).
  bool compressed = false;
  std::uint64_t compressionAlgorithm = 0;
  std::vector<std::uint8_t> compressionSettings;
};

// Reads the body of a Tracks element. False when it does not walk whole
// (a child cut or broken), or a TrackEntry names no track number; what was
// read before then stays in `tracks`.
bool readTracks(const EbmlBytes& body, std::vector<MatroskaTrack>& tracks);

// The track of that number, or null.
const MatroskaTrack* findTrack(const std::vector<MatroskaTrack>& tracks, std::uint64_t number);
