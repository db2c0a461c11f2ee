// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/mdat_audio.h"

#include <cmath>
#include <numeric>

#include "audio/aac_config.h"
#include "audio/headerless_audio.h"
#include "detect/raw_aac_frames.h"

namespace {

// The runs whose tiling is tried, and the span over which the frames are
// counted against the pictures.
constexpr std::size_t kTriedRuns = 8;
constexpr std::size_t kCountedUnits = 400;
constexpr std::uint32_t kAacFrameSamples = 1024;
// The frames of one run at most (a second of sound).
constexpr std::size_t kMaxFramesPerRun = 64;

}  // namespace

MdatAudio findMdatAudio(MdatScan& probe, double givenRate) {
  MdatAudio found;
  probe.keepGaps();
  // The sound is counted against the pictures over the longest span free
  // of holes: a hole takes runs of sound and pictures unevenly.
  struct Span {
    std::vector<std::vector<std::uint8_t>> runs;  // every run of the span
    std::uint64_t pictures = 0, runsCounted = 0, audioBytes = 0;
    std::uint64_t picturesSinceRun = 0;
    bool started = false;
  };
  Span span, longest;
  ContainerUnit unit;
  for (std::size_t i = 0; i < kCountedUnits && probe.next(unit); ++i) {
    if (unit.lost) {
      if (span.runsCounted > longest.runsCounted) longest = std::move(span);
      span = Span();
      continue;
    }
    if (unit.kind == StreamKind::Video) {
      // The pictures between the first run of sound and the last.
      if (span.started) ++span.picturesSinceRun;
      continue;
    }
    if (unit.payload.empty()) continue;
    span.started = true;
    span.pictures += span.picturesSinceRun;
    span.picturesSinceRun = 0;
    ++span.runsCounted;
    span.audioBytes += unit.payload.size();
    span.runs.push_back(std::move(unit.payload));
  }
  if (span.runsCounted > longest.runsCounted) longest = std::move(span);
  const std::vector<std::vector<std::uint8_t>>& runs = longest.runs;
  const std::uint64_t pictures = longest.pictures, runsCounted = longest.runsCounted, audioBytes = longest.audioBytes;
  if (runs.size() < 2 || pictures == 0) return found;
  const std::vector<std::vector<std::uint8_t>> tried(runs.begin(),
                                                     runs.begin() + std::min<std::size_t>(runs.size(), kTriedRuns));
  const std::vector<TilingAacConfig> tiling = tilingAacConfigs(tried, usualAacConfigs());
  const TilingAacConfig* best = nullptr;
  double bestOff = kFitsNoRate;
  double bestRate = 0.0;
  for (const TilingAacConfig& candidate : tiling) {
    // The sound the runs hold from the first on, against the pictures
    // between them.
    // Every frame of the runs after the first, counted by cutting them:
    // rates a few per cent apart (44.1 kHz at 24 frames a second, 48 kHz at
    // 25) need the count, not an average.
    std::uint64_t frames = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
      frames += rawAacFrameLengths(runs[i].data(), runs[i].size(), candidate.config, kMaxFramesPerRun).size();
    }
    const double seconds = static_cast<double>(frames) * kAacFrameSamples / candidate.config.sampleRate;
    if (seconds <= 0) continue;
    const double rate = static_cast<double>(pictures) / seconds;
    const double off = offStandardFrameRate(rate, givenRate);
    if (off < bestOff) {
      bestOff = off;
      best = &candidate;
      bestRate = rate;
    }
  }
  if (best == nullptr) return found;
  found.found = true;
  found.objectType = best->config.objectType;
  found.sampleRate = best->config.sampleRate;
  found.channels = best->config.channels;
  const double seconds = static_cast<double>(runsCounted) * best->framesPerRun * kAacFrameSamples / best->config.sampleRate;
  found.format = rawAacFormat(audioSpecificConfig(best->config), best->config.sampleRate, best->config.channels,
                              static_cast<std::uint32_t>(static_cast<double>(audioBytes) / seconds + 0.5));
  // The standard rate nearest the one the clock gives.
  double nearest = bestRate;
  double nearestOff = kFitsNoRate;
  for (const double standard : kFilmFrameRates) {
    const double off = std::abs(bestRate - standard) / standard;
    if (off < nearestOff) nearestOff = off, nearest = standard;
  }
  for (const double standard : kDoubledFrameRates) {
    const double off = std::abs(bestRate - standard) / standard;
    if (off < nearestOff) nearestOff = off, nearest = standard;
  }
  found.frameRate = givenRate != 0.0 ? givenRate : nearest;
  return found;
}

MdatWithAudio::MdatWithAudio(MdatScan& scan, const MdatAudio& audio)
    : scan_(scan),
      objectType_(audio.objectType),
      sampleRate_(audio.sampleRate),
      channels_(audio.channels),
      facts_(scan.facts()) {
  scan_.keepGaps();
  facts_.audio = audio.format;
  if (facts_.frameRate == 0.0) facts_.frameRate = audio.frameRate;
}

bool MdatWithAudio::next(ContainerUnit& unit) {
  for (;;) {
    if (!frames_.empty()) {
      unit = std::move(frames_.front());
      frames_.pop_front();
      return true;
    }
    if (!scan_.next(unit)) return false;
    if (unit.kind == StreamKind::Video) return true;
    AacConfig config;
    config.objectType = objectType_;
    config.sampleRate = sampleRate_;
    config.channels = channels_;
    if (unit.lost) continue;  // a hole among the frames: where they begin is not known
    const std::vector<std::uint32_t> lengths =
        rawAacFrameLengths(unit.payload.data(), unit.payload.size(), config, kMaxFramesPerRun);
    const std::uint64_t tiled = std::accumulate(lengths.begin(), lengths.end(), std::uint64_t{0});
    if (tiled != unit.payload.size()) continue;  // no whole frames: not sound, or damaged
    std::size_t at = 0;
    for (const std::uint32_t length : lengths) {
      ContainerUnit frame;
      frame.kind = StreamKind::Audio;
      frame.payload.assign(unit.payload.begin() + at, unit.payload.begin() + at + length);
      at += length;
      frames_.push_back(std::move(frame));
    }
  }
}
