// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/headerless_audio_stage.h"

#include <cstdio>
#include <vector>

#include "audio/aac_config.h"
#include "audio/headerless_audio.h"
#include "detect/raw_aac_frames.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kInferred{"audio_inferred", ReportTopic::Audio,
                               "The audio chunks hold %s, %u channel%s at %u Hz (inferred: they state no format).\n",
                               "inferred_format channels - sample_rate how"};

}  // namespace

namespace {

// The stretch looked at: long enough that a chunk more or less of sound
// at either end moves the rate found by well under the tolerance.
constexpr std::uint32_t kSpanVideoFrames = 750;
constexpr std::uint32_t kSpanChunks = 4000;
// Chunks whose bytes are judged (smoothness, trial decodes).
constexpr std::size_t kSampleChunks = 8;
constexpr std::uint32_t kMaxSampleChunkBytes = 64 * 1024;
constexpr std::uint32_t kAacFrameSamples = 1024;

// Totals the sound and counts the video beside it, walking by chunk size. It ends at the index,
// the end of the chunks or either span limit.
AudioSpan gatherSpan(const ChunkScanner& scanner, std::uint64_t dataStart) {
  AudioSpan span;
  std::uint32_t videoSinceFirst = 0;
  std::uint64_t bytesBeforeLast = 0;
  ChunkKind kind = ChunkKind::None;
  ChunkRef ref = scanner.findNextByTag(dataStart, kind);
  for (std::uint32_t walked = 0; ref != kNotFound && walked < kSpanChunks && videoSinceFirst < kSpanVideoFrames;
       ++walked) {
    if (kind == ChunkKind::IndexReached) break;
    ChunkKind nextKind = ChunkKind::None;
    const ChunkRef next = scanner.findNextBySize(ref, kind, nextKind);
    const bool video = kind == ChunkKind::Keyframe || kind == ChunkKind::DeltaFrame;
    // Video ahead of the first sound is left out, because frames and sound must cover the same
    // stretch of time.
    if (video && span.audioChunks > 0) ++videoSinceFirst;
    if (kind == ChunkKind::Audio) {
      const ChunkBody body = scanner.readChunk(ref, next);
      if (body.sizeFits) {
        // The sound of the last chunk lies past the frames counted.
        span.audioBytes = bytesBeforeLast;
        // Chunks of 1000, 1200 and 900 bytes leave audioBytes at 2200: each new chunk publishes
        // the total before itself and the frames seen up to it. Frames after the last sound chunk
        // are dropped the same way.
        span.videoFrames = videoSinceFirst;
        bytesBeforeLast += body.declaredSize;
        ++span.audioChunks;
        // Larger chunks still count in the totals; they are just not kept as samples.
        if (span.chunks.size() < kSampleChunks && body.declaredSize <= kMaxSampleChunkBytes) {
          span.chunks.emplace_back(body.data, body.data + body.declaredSize);
        }
      }
    }
    ref = next;
    kind = nextKind;
  }
  return span;
}

// Raw AAC: the configurations that tile the chunks; among those alike,
// the rate whose frames give the video a standard frame rate.
std::optional<AudioFormat> inferRawAac(const AudioSpan& span, double givenRate) {
  // A single audio chunk would make the counted duration zero, and the rates below divide by it.
  if (span.videoFrames == 0 || span.audioChunks < 2) return std::nullopt;
  const std::vector<TilingAacConfig> tiling = tilingAacConfigs(span.chunks, usualAacConfigs());
  const TilingAacConfig* best = nullptr;
  double bestOff = kFitsNoRate;
  // One less than the chunks seen, to match audioBytes and videoFrames, which stop short of the
  // last chunk.
  const double chunksCounted = static_cast<double>(span.audioChunks - 1);
  for (const TilingAacConfig& candidate : tiling) {
    // With 376 chunks, one frame per run and 48000 Hz, 375 * 1024 / 48000 is 8 seconds; 200 video
    // frames then mean 25 per second.
    const double seconds = chunksCounted * candidate.framesPerRun * kAacFrameSamples / candidate.config.sampleRate;
    const double off = offStandardFrameRate(span.videoFrames / seconds, givenRate);
    // Strictly less: the earlier of two equal candidates stays, and one no better than kFitsNoRate
    // is never taken.
    if (off < bestOff) {
      bestOff = off;
      best = &candidate;
    }
  }
  if (best == nullptr) return std::nullopt;
  const double seconds = chunksCounted * best->framesPerRun * kAacFrameSamples / best->config.sampleRate;
  // The added 0.5 rounds to the nearest whole byte: 128000 bytes in 8 seconds give 16000.
  const auto bytesPerSecond = static_cast<std::uint32_t>(static_cast<double>(span.audioBytes) / seconds + 0.5);
  return rawAacFormat(audioSpecificConfig(best->config), best->config.sampleRate, best->config.channels,
                      bytesPerSecond);
}

}  // namespace

AudioFormat inferHeaderlessAudio(const ChunkScanner& scanner, std::uint64_t dataStart, double givenRate) {
  const AudioSpan span = gatherSpan(scanner, dataStart);
  // PCM is tried first; the AAC tiling runs only when PCM does not fit.
  std::optional<AudioFormat> found = inferPcm(span, givenRate);
  const char* what = "16-bit PCM";
  if (!found) {
    found = inferRawAac(span, givenRate);
    what = "AAC LC without ADTS headers";
  }
  if (!found) return AudioFormat();
  runReport().tell(kInferred, {what, static_cast<unsigned>(found->channels), found->channels == 1 ? "" : "s",
                               static_cast<unsigned>(found->sampleRate), "inferred"});
  return *found;
}
