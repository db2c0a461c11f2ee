// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/mdat_audio.h"

#include <cmath>
#include <numeric>

#include "audio/aac_config.h"
#include "audio/audio_codec_table.h"
#include "audio/headerless_audio.h"
#include "audio/stated_audio_format.h"
#include "detect/raw_aac_frames.h"

namespace {

// The runs whose tiling is tried, and the span over which the frames are
// counted against the pictures.
constexpr std::size_t kTriedRuns = 8;
constexpr std::size_t kCountedUnits = 400;
constexpr std::uint32_t kAacFrameSamples = 1024;
// The frames of one run at most (a second of sound).
constexpr std::size_t kMaxFramesPerRun = 64;

// The AAC object types tried, by name: LC first (nearly every file); Main
// reads LC's frames alike, and also those that use its prediction.
struct AacObjectType {
  std::uint8_t objectType;
  const char* name;
};
constexpr std::uint8_t kAacObjectMain = 1;
constexpr AacObjectType kAacObjectTypes[] = {{kAacObjectLc, "AAC LC"}, {kAacObjectMain, "AAC Main"}};
// Channel configurations: mono first (the decoder takes a mono stream for
// stereo, not the reverse), stereo, 5.1.
constexpr std::uint16_t kChannelConfigs[] = {1, 2, 6};
constexpr std::uint32_t kRates[] = {48000, 44100, 32000};

std::vector<AacConfig> configsOf(std::uint8_t objectType, std::uint16_t channels) {
  std::vector<AacConfig> configs;
  for (const std::uint32_t rate : kRates) configs.push_back(AacConfig{objectType, rate, channels});
  return configs;
}

const char* objectTypeName(std::uint8_t objectType) {
  for (const AacObjectType& type : kAacObjectTypes) {
    if (type.objectType == objectType) return type.name;
  }
  return "AAC";
}

// The standard rate nearest `rate`.
double nearestStandardRate(double rate) {
  double nearest = rate;
  double nearestOff = kFitsNoRate;
  const auto consider = [&](double standard) {
    const double off = std::abs(rate - standard) / standard;
    if (off < nearestOff) nearestOff = off, nearest = standard;
  };
  for (const double standard : kFilmFrameRates) consider(standard);
  for (const double standard : kDoubledFrameRates) consider(standard);
  return nearest;
}

// The frames of a framed format, one stream's, that `run` opens with, as
// far as they go; `whole` when they tile it.
std::vector<AudioFrame> framedFrames(const FramedAudioSyntax& syntax, const std::vector<std::uint8_t>& run,
                                     bool& whole) {
  std::vector<AudioFrame> frames;
  std::size_t at = 0;
  while (at < run.size()) {
    AudioFrame frame;
    if (syntax.read(run.data() + at, static_cast<std::uint32_t>(run.size() - at), true, frame) != FrameRead::Frame ||
        frame.bytes == 0 || frame.bytes > run.size() - at || (!frames.empty() && !frame.sameStreamAs(frames.front()))) {
      break;
    }
    frames.push_back(frame);
    at += frame.bytes;
  }
  whole = at == run.size() && !frames.empty();
  return frames;
}

// The longest span of runs free of holes, with the pictures between its
// first run of sound and its last.
struct Span {
  std::vector<std::vector<std::uint8_t>> runs;
  std::uint64_t pictures = 0, audioBytes = 0;
  std::uint64_t picturesSinceRun = 0;
  bool started = false;
};

Span longestSpan(MdatScan& probe) {
  // The sound is counted against the pictures over the longest span free
  // of holes: a hole takes runs of sound and pictures unevenly.
  Span span, longest;
  ContainerUnit unit;
  for (std::size_t i = 0; i < kCountedUnits && probe.next(unit); ++i) {
    if (unit.lost) {
      if (span.runs.size() > longest.runs.size()) longest = std::move(span);
      span = Span();
      continue;
    }
    if (unit.kind == StreamKind::Video) {
      if (span.started) ++span.picturesSinceRun;
      continue;
    }
    if (unit.payload.empty()) continue;
    span.started = true;
    span.pictures += span.picturesSinceRun;
    span.picturesSinceRun = 0;
    span.audioBytes += unit.payload.size();
    span.runs.push_back(std::move(unit.payload));
  }
  if (span.runs.size() > longest.runs.size()) longest = std::move(span);
  return longest;
}

// Frames of a framed format of the audio table between the pictures.
MdatAudio framedSound(const Span& span, double givenRate) {
  MdatAudio found;
  const std::size_t tried = std::min(span.runs.size(), kTriedRuns);
  const FramedAudioSyntax* seen = nullptr;
  for (const AudioCodecInfo& row : kAudioCodecTable) {
    if (row.frames == nullptr || row.frames == seen) continue;
    seen = row.frames;
    std::vector<AudioFrame> first;
    bool tiles = true;
    for (std::size_t i = 0; i < tried && tiles; ++i) {
      bool whole = false;
      const std::vector<AudioFrame> frames = framedFrames(*row.frames, span.runs[i], whole);
      tiles = whole && (first.empty() || frames.front().sameStreamAs(first.front()));
      if (first.empty()) first = frames;
    }
    if (!tiles || first.empty()) continue;
    // The sound of the runs after the first, against the pictures.
    double seconds = 0.0;
    for (std::size_t i = 1; i < span.runs.size(); ++i) {
      bool whole = false;
      for (const AudioFrame& frame : framedFrames(*row.frames, span.runs[i], whole)) {
        seconds += static_cast<double>(frame.samples) / frame.sampleRate;
      }
    }
    if (seconds <= 0.0) continue;
    found.found = true;
    found.framed = row.frames;
    found.format = firstFrameFormat(row.formatTag, span.runs[0].data(), static_cast<std::uint32_t>(span.runs[0].size()));
    found.name = found.format.name;
    found.stream = first.front();
    found.sampleRate = first.front().sampleRate;
    found.channels = first.front().channels;
    const double rate = static_cast<double>(span.pictures) / seconds;
    found.frameRate = givenRate != 0.0 ? givenRate : nearestStandardRate(rate);
    return found;
  }
  return found;
}

}  // namespace

MdatAudio findMdatAudio(MdatScan& probe, double givenRate) {
  MdatAudio found;
  probe.keepGaps();
  const Span span = longestSpan(probe);
  const std::vector<std::vector<std::uint8_t>>& runs = span.runs;
  if (runs.size() < 2 || span.pictures == 0) return found;
  const std::vector<std::vector<std::uint8_t>> tried(runs.begin(),
                                                     runs.begin() + std::min<std::size_t>(runs.size(), kTriedRuns));
  // Under LC first, by channel configuration; once one tiles, Main with it
  // (a Main stream's prediction may wait past the first runs); Main alone
  // when LC tiles none.
  std::vector<TilingAacConfig> tiling;
  for (const std::uint16_t channels : kChannelConfigs) {
    tiling = tilingAacConfigs(tried, configsOf(kAacObjectLc, channels));
    if (tiling.empty()) continue;
    for (const AacConfig& main : configsOf(kAacObjectMain, channels)) tiling.push_back({main, 0.0});
    break;
  }
  for (const std::uint16_t channels : kChannelConfigs) {
    if (!tiling.empty()) break;
    tiling = tilingAacConfigs(tried, configsOf(kAacObjectMain, channels));
  }
  if (tiling.empty()) return framedSound(span, givenRate);
  const TilingAacConfig* best = nullptr;
  double bestOff = kFitsNoRate;
  double bestRate = 0.0, bestSeconds = 0.0;
  std::size_t bestWhole = 0;
  std::vector<AacRunCount> counts(tiling.size());
  for (const TilingAacConfig& candidate : tiling) {
    // Main only where LC leaves runs unread.
    if (best != nullptr && bestWhole + 1 == runs.size() && candidate.config.objectType != best->config.objectType) break;
    // Every frame of the runs after the first, counted by cutting them:
    // rates a few per cent apart (44.1 kHz at 24 frames a second, 48 kHz at
    // 25) need the count, not an average. The configuration that reads
    // more runs whole wins first (Main over LC when prediction is used).
    // Rates whose frames read alike (they cut the tried runs into as many
    // frames) count alike: counted once.
    AacRunCount count;
    const TilingAacConfig* alike = nullptr;
    for (const TilingAacConfig* counted = tiling.data(); counted < &candidate; ++counted) {
      if (counted->framesPerRun != 0.0 && counted->framesPerRun == candidate.framesPerRun &&
          counted->config.objectType == candidate.config.objectType &&
          counted->config.channels == candidate.config.channels) {
        alike = counted;
        break;
      }
    }
    if (alike != nullptr) {
      count = counts[static_cast<std::size_t>(alike - tiling.data())];
    } else {
      count = countRawAacFrames(runs, 1, candidate.config, kMaxFramesPerRun);
    }
    counts[static_cast<std::size_t>(&candidate - tiling.data())] = count;
    const double seconds = static_cast<double>(count.frames) * kAacFrameSamples / candidate.config.sampleRate;
    if (seconds <= 0) continue;
    const double rate = static_cast<double>(span.pictures) / seconds;
    const double off = offStandardFrameRate(rate, givenRate);
    if (off >= kFitsNoRate) continue;
    if (best == nullptr || count.wholeRuns > bestWhole || (count.wholeRuns == bestWhole && off < bestOff)) {
      bestWhole = count.wholeRuns;
      bestOff = off;
      best = &candidate;
      bestRate = rate;
      bestSeconds = seconds;
    }
  }
  if (best == nullptr) return found;
  found.found = true;
  found.name = objectTypeName(best->config.objectType);
  found.objectType = best->config.objectType;
  found.sampleRate = best->config.sampleRate;
  found.channels = best->config.channels;
  // The byte rate of the runs counted (all but the first).
  const double bytes = static_cast<double>(span.audioBytes - runs.front().size());
  found.format = rawAacFormat(audioSpecificConfig(best->config), best->config.sampleRate, best->config.channels,
                              static_cast<std::uint32_t>(bytes / bestSeconds + 0.5));
  found.frameRate = givenRate != 0.0 ? givenRate : nearestStandardRate(bestRate);
  return found;
}

bool mostRunsAacConfig(MdatScan& probe, const InputFile& input, AacConfig& config) {
  constexpr std::size_t kJudgedRuns = 16;
  // Enough for the longest frame of any configuration tried.
  constexpr std::uint32_t kJudgedBytes = 8192;
  probe.keepGaps();
  std::vector<std::vector<std::uint8_t>> runs;
  ContainerUnit unit;
  for (std::size_t i = 0; i < kCountedUnits && runs.size() < kJudgedRuns && probe.next(unit); ++i) {
    if (unit.kind != StreamKind::Audio || unit.lost || unit.payload.empty()) continue;
    const ReadBlock bytes = input.readAt(probe.lastGapAt(), kJudgedBytes);
    runs.emplace_back(bytes.bytes.get(), bytes.bytes.get() + bytes.count);
  }
  if (runs.size() < 2) return false;
  // The runs are cut short where the sound mimics a unit, so that few are
  // whole frames; but those that follow a true unit open with a frame (the
  // bytes from each run's start on are judged, past its end).
  for (const std::uint16_t channels : kChannelConfigs) {
    for (const AacConfig& candidate : configsOf(kAacObjectLc, channels)) {
      RawAacFrameJudge judge(candidate);
      std::size_t opening = 0, failing = 0;
      for (const std::vector<std::uint8_t>& run : runs) {
        if (judge.opensWithFrame(run.data(), run.size())) {
          ++opening;
        } else if (++failing * 2 > runs.size()) {
          break;  // half of them can open with frames no more
        }
      }
      if (opening * 2 >= runs.size()) {
        config = candidate;
        return true;
      }
    }
  }
  return false;
}

MdatWithAudio::MdatWithAudio(MdatScan& scan, const MdatAudio& audio)
    : scan_(scan), audio_(audio), facts_(scan.facts()) {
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
    if (unit.lost) continue;  // a hole among the frames: where they begin is not known
    std::vector<std::uint32_t> lengths;
    if (audio_.framed != nullptr) {
      bool whole = false;
      for (const AudioFrame& frame : framedFrames(*audio_.framed, unit.payload, whole)) {
        if (frame.sameStreamAs(audio_.stream)) lengths.push_back(frame.bytes);
      }
    } else {
      AacConfig config;
      config.objectType = audio_.objectType;
      config.sampleRate = audio_.sampleRate;
      config.channels = audio_.channels;
      lengths = rawAacFrameLengths(unit.payload.data(), unit.payload.size(), config, kMaxFramesPerRun);
    }
    const std::uint64_t tiled = std::accumulate(lengths.begin(), lengths.end(), std::uint64_t{0});
    // No whole frames: not sound, or damaged; but the sound after the last
    // picture ends where the data does, in a frame cut there.
    if (tiled != unit.payload.size() && !scan_.gaveTrailingGap()) continue;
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
