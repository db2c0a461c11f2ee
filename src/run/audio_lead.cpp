// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/audio_lead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "common/byte_codec.h"
#include "source/avi_header.h"
#include "source/chunk_walk.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kLeadFromIndex{
    "audio_lead", ReportTopic::Note,
    "Without a header the sound's place is estimated from the file's index: %.3f s %s the picture.\n",
    "seconds side lead_seconds"};
constexpr ReportLine kLeadFromEnds{
    "audio_lead", ReportTopic::Note,
    "Without a header the sound's place is estimated from where the streams end: %.3f s %s the picture.\n",
    "seconds side lead_seconds"};

}  // namespace

namespace {

// An audio chunk before the keyframe, and when it begins by the clock.
struct TimedChunk {
  ChunkRef ref;
  double start;
};

// Picture and sound from the keyframe to the end of the streams needed
// before the sound's place is estimated from them: over a short stretch
// the streams' different ends weigh too much.
constexpr double kLeadEstimateSeconds = 10.0;

// nBlockAlign in a WAVEFORMATEX.
constexpr std::size_t kWaveBlockAlignAt = 12;

// The most sound a file is taken to carry ahead of its picture, or behind
// it, where no header says so.
constexpr double kMaxEstimatedLead = 5.0;

// Chunk boundaries this close to where the sound should begin are on it.
constexpr double kLeadTolerance = 0.001;

// Audio chunks that began this long before the picture reached at their
// place are never where the preview's sound begins.
constexpr double kLeadHistorySeconds = 2.0;

// The chunks from `from` up to the keyframe: the frames before it, the
// audio time at its place, and the audio chunks that could begin the
// preview's sound.
struct Approach {
  std::uint64_t frames = 0;
  double audio = 0.0;
  std::deque<TimedChunk> recent;
};

Approach approach(const RunPlan& plan, const AudioChunkClock& clock, const ChunkScanner& scanner, std::uint64_t from,
                  ChunkRef keyframe) {
  Approach seen;
  seen.audio = clock.start;
  const double frameSeconds = 1.0 / plan.frameRate;
  ChunkWalk walk(scanner, from, ChunkWalk::Order::BySize);
  while (walk.next() && walk.ref() < keyframe) {
    const ChunkKind kind = walk.kind();
    if (isVideoChunk(kind)) {
      ++seen.frames;
    } else if (kind == ChunkKind::Audio) {
      const ChunkBody body = walk.read();
      if (body.sizeFits) seen.recent.push_back({walk.ref(), seen.audio});
      seen.audio += audioChunkSeconds(clock, body.sizeFits ? body.declaredSize : 0);
    }
    const double picture = static_cast<double>(seen.frames) * frameSeconds;
    while (!seen.recent.empty() && seen.recent.front().start < picture - kLeadHistorySeconds) seen.recent.pop_front();
  }
  return seen;
}

// The frames and the audio time from the keyframe on, and whether the walk
// reached the index that follows the movie data.
struct Remainder {
  std::uint64_t frames = 0;
  double audio = 0.0;
  bool wholeEnd = false;
  ChunkRef index = kNotFound;  // the index reached
  std::uint8_t audioStream[2] = {0, 0};  // the stream digits of the audio chunks
};

Remainder remainder(const AudioChunkClock& clock, const InputFile& input, const ChunkScanner& scanner, ChunkRef keyframe) {
  Remainder rest;
  ChunkWalk walk(scanner, keyframe - 4, ChunkWalk::Order::BySize);
  while (walk.next()) {
    const ChunkKind kind = walk.kind();
    if (isVideoChunk(kind)) {
      ++rest.frames;
    } else if (kind == ChunkKind::Audio) {
      if (rest.audioStream[0] == 0) {
        std::uint32_t count = 0;
        const std::uint8_t* tag = input.viewAt(walk.ref() - 4, 2, count);
        if (count == 2) std::copy(tag, tag + 2, rest.audioStream);
      }
      const ChunkBody body = walk.read();
      if (body.sizeFits) rest.audio += audioChunkSeconds(clock, body.declaredSize);
    }
    if (walk.nextKind() == ChunkKind::IndexReached) {
      rest.wholeEnd = true;
      rest.index = walk.nextRef();
    }
  }
  return rest;
}

// An index entry: tag, flags, offset, size.
constexpr std::uint32_t kIndexEntrySize = 16;
constexpr std::uint32_t kEntryOffsetAt = 8;
constexpr std::uint32_t kEntrySizeAt = 12;
// Entries after the one taken for the keyframe that must lie where the
// index says, so that the index is known to list this file's chunks.
constexpr std::uint32_t kIndexChecks = 3;
// Indexes larger than this are not read.
constexpr std::uint32_t kMaxIndexBytes = 64u << 20;

bool sameTag(const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + 4, b); }

// Whether the chunk that `entry` lists stands where `base` puts it.
bool listedChunkThere(const InputFile& input, const std::uint8_t* entry, std::int64_t base) {
  const std::int64_t at = base + byteCodec().decode(entry + kEntryOffsetAt);
  if (at < 0) return false;
  std::uint32_t count = 0;
  const std::uint8_t* chunk = input.viewAt(static_cast<std::uint64_t>(at), kChunkHeaderSize, count);
  return count == kChunkHeaderSize && sameTag(chunk, entry) &&
         byteCodec().decode(chunk + 4) == byteCodec().decode(entry + kEntrySizeAt);
}

// The index after the movie data lists every chunk from the movie list's
// start, those of a lost head too: where it lists the keyframe, the frames
// and the sound before it are counted from it. False when it lists no
// chunk of the keyframe's place and size that the chunks after bear out.
bool countedByIndex(const AudioChunkClock& clock, double frameRate, const InputFile& input, const Remainder& rest,
                    ChunkRef keyframe, double& ahead) {
  std::uint32_t count = 0;
  const std::uint8_t* size = input.viewAt(rest.index, 4, count);
  if (count != 4) return false;
  const std::uint32_t bytes = byteCodec().decode(size);
  if (bytes > kMaxIndexBytes) return false;
  const ReadBlock block = input.readAt(rest.index + 4, bytes / kIndexEntrySize * kIndexEntrySize);
  const std::uint32_t entries = block.count / kIndexEntrySize;
  std::uint8_t key[kChunkHeaderSize];
  const std::uint8_t* keyHeader = input.viewAt(keyframe - 4, kChunkHeaderSize, count);
  if (count != kChunkHeaderSize) return false;
  std::copy(keyHeader, keyHeader + kChunkHeaderSize, key);
  const std::uint8_t* table = block.bytes.get();
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = table + std::size_t{i} * kIndexEntrySize;
    if (!sameTag(entry, key) || byteCodec().decode(entry + kEntrySizeAt) != byteCodec().decode(key + 4)) continue;
    const std::int64_t base = static_cast<std::int64_t>(keyframe - 4) - byteCodec().decode(entry + kEntryOffsetAt);
    bool borne = true;
    for (std::uint32_t j = i + 1; j < entries && j <= i + kIndexChecks && borne; ++j) {
      borne = listedChunkThere(input, table + std::size_t{j} * kIndexEntrySize, base);
    }
    if (!borne) continue;
    std::uint64_t frames = 0;
    double audio = 0.0;
    for (std::uint32_t j = 0; j < i; ++j) {
      const std::uint8_t* listed = table + std::size_t{j} * kIndexEntrySize;
      if (listed[0] == key[0] && listed[1] == key[1] && (listed[2] == 'd')) {
        ++frames;
      } else if (listed[0] == rest.audioStream[0] && listed[1] == rest.audioStream[1] && listed[2] == 'w' &&
                 listed[3] == 'b') {
        audio += audioChunkSeconds(clock, byteCodec().decode(listed + kEntrySizeAt));
      }
    }
    ahead = audio - static_cast<double>(frames) / frameRate;
    return true;
  }
  return false;
}

// Audio chunks after the keyframe whose sound begins before `target`, on a
// clock at `audio` at the keyframe, are left out; `audio` ends where the
// first one kept begins.
std::uint32_t chunksBefore(const AudioChunkClock& clock, const ChunkScanner& scanner, ChunkRef keyframe,
                           double& audio, double target) {
  std::uint32_t skipped = 0;
  ChunkWalk walk(scanner, keyframe - 4, ChunkWalk::Order::BySize);
  for (std::uint32_t looked = 0; looked < kLeadLookahead && audio < target - kLeadTolerance && walk.next();) {
    if (walk.kind() != ChunkKind::Audio) continue;
    ++looked;
    const ChunkBody body = walk.read();
    if (!body.sizeFits) continue;
    audio += audioChunkSeconds(clock, body.declaredSize);
    ++skipped;
  }
  return skipped;
}

}  // namespace

AudioChunkClock audioChunkClockOf(const AviAudioStream& stream) {
  AudioChunkClock clock;
  clock.scale = stream.scale;
  clock.rate = stream.rate;
  clock.sampleSize = stream.sampleSize;
  if (stream.format.size() >= kWaveBlockAlignAt + 2) {
    clock.blockAlign = stream.format[kWaveBlockAlignAt] | static_cast<std::uint32_t>(stream.format[kWaveBlockAlignAt + 1]) << 8;
  }
  if (clock.present()) clock.start = static_cast<double>(stream.start) * stream.scale / stream.rate;
  return clock;
}

AudioChunkClock audioChunkClockOf(const AudioFormat& format) {
  AudioChunkClock clock;
  clock.scale = format.scale;
  clock.rate = format.rate;
  clock.sampleSize = format.sampleSize;
  clock.blockAlign = format.blockAlign;
  return clock;
}

double audioChunkSeconds(const AudioChunkClock& clock, std::uint32_t bytes) {
  if (!clock.present()) return 0.0;
  double units = 1.0;
  if (clock.sampleSize > 0) {
    units = static_cast<double>(bytes) / clock.sampleSize;
  } else if (clock.blockAlign > 0) {
    units = std::ceil(static_cast<double>(bytes) / clock.blockAlign);
    if (units < 1.0) units = 1.0;
  }
  return units * clock.scale / clock.rate;
}

AudioLead findAudioLead(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner, ChunkRef keyframe) {
  AudioLead lead;
  if (!plan.withAudio() || !(plan.frameRate > 0.0) || keyframe == kNotFound) return lead;
  std::uint64_t from = plan.dataStart;
  if (plan.headerPresent) {
    const std::uint64_t movie = findMovieList(input, kListHeaderSize);
    if (movie != kNotFound) from = movie + kListHeaderSize;
  }
  // The file's own clock times its chunks: the header's, else the one the
  // preview describes the sound with.
  const AudioChunkClock clock =
      plan.headerPresent && plan.headerAudioClock.present() ? plan.headerAudioClock : audioChunkClockOf(plan.audio);
  const Approach seen = approach(plan, clock, scanner, from, keyframe);
  const double picture = static_cast<double>(seen.frames) / plan.frameRate;
  if (plan.headerPresent) {
    lead.ahead = seen.audio - picture;
  } else {
    // The index lists the chunks before the keyframe; without one that
    // bears the file out, the streams are taken to end together: what the
    // picture has left beyond the sound is how far the sound ran ahead.
    const Remainder rest = remainder(clock, input, scanner, keyframe);
    if (rest.wholeEnd && countedByIndex(clock, plan.frameRate, input, rest, keyframe, lead.ahead)) {
      lead.indexed = true;
    } else if (!rest.wholeEnd || static_cast<double>(rest.frames) / plan.frameRate < kLeadEstimateSeconds ||
               rest.audio < kLeadEstimateSeconds) {
      lead.unknown = true;
      return lead;
    } else {
      lead.estimated = true;
      lead.ahead = static_cast<double>(rest.frames) / plan.frameRate - rest.audio;
    }
  }
  // A lead that long is no writer's preload but streams of different
  // lengths or a clock gone wrong: the sound is left where it lies.
  if (!plan.headerPresent && std::fabs(lead.ahead) > kMaxEstimatedLead) {
    lead = AudioLead{};
    lead.unknown = true;
    return lead;
  }
  // Where the preview's sound begins on the clock of the walk: at the
  // first chunk boundary from the first frame's time on, the rest of the
  // way told by the preview's audio start.
  const double target = seen.audio - lead.ahead;
  double begins = seen.audio;
  if (target < seen.audio - kLeadTolerance) {
    for (const TimedChunk& chunk : seen.recent) {
      if (chunk.start < target - kLeadTolerance) continue;
      lead.from = chunk.ref;
      begins = chunk.start;
      break;
    }
  } else {
    lead.skipped = chunksBefore(clock, scanner, keyframe, begins, target);
  }
  lead.delay = begins > target ? begins - target : 0.0;
  return lead;
}

AudioFormat delayedAudio(const AudioFormat& format, const AudioLead& lead) {
  AudioFormat delayed = format;
  if (format.scale > 0) delayed.start = static_cast<std::uint32_t>(std::lround(lead.delay * format.rate / format.scale));
  return delayed;
}

void leaveOutEarlySound(AudioLead& lead, ChunkKind kind, bool sizeFits, KeepStep& step) {
  if (kind != ChunkKind::Audio || !sizeFits || lead.skipped == 0 || !step.append) return;
  --lead.skipped;
  step.append = false;
  step.count = CopyCount::AudioSkipped;
}

void printAudioLead(const AudioLead& lead) {
  const char* side = lead.ahead >= 0 ? "ahead of" : "behind";
  if (lead.indexed) {
    runReport().tell(kLeadFromIndex, {std::fabs(lead.ahead), side, lead.ahead});
  } else if (lead.estimated) {
    runReport().tell(kLeadFromEnds, {std::fabs(lead.ahead), side, lead.ahead});
  }
}
