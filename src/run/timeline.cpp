// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/timeline.h"

#include <cmath>
#include <numeric>
#include <cstdio>

#include "common/codec_table.h"
#include "source/avi_header.h"
#include "source/chunk_walk.h"
#include "source/mpeg4_vol_header.h"
#include "source/mpeg4_vop_header.h"

namespace {

// A chunk's bytes in the file: header, payload, pad byte.
std::uint64_t fileBytes(std::uint32_t declaredSize) {
  return std::uint64_t{kChunkHeaderSize} + declaredSize + (declaredSize & 1u);
}

// The bytes of a chunk that may be read: its declared size, or what lies
// before the next tag when that is less.
std::uint32_t readable(const ChunkBody& body) {
  if (body.data == nullptr) return 0;
  return body.declaredSize < body.span ? body.declaredSize : body.span;
}

// A chunk that does not fit is one a hole cut short when its declared end
// lies before the next tag with room for lost chunks between; any other is
// a false tag (the entries of an index whose own tag was lost, a tag-like
// run of bytes inside other data) and no frame of the stream.
bool cutByHole(const ChunkBody& body) {
  return body.declaredSize <= body.span && body.span - body.declaredSize > kTimelineLeastHole;
}

// x with a * x = 1 modulo m, for a and m without a common factor (1 when m is 1).
std::uint64_t inverseModulo(std::uint64_t a, std::uint64_t m) {
  std::int64_t r0 = static_cast<std::int64_t>(m), r1 = static_cast<std::int64_t>(a % m);
  std::int64_t t0 = 0, t1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    std::int64_t t = t0 - q * t1;
    t0 = t1, t1 = t;
    t = r0 - q * r1;
    r0 = r1, r1 = t;
  }
  const std::int64_t mod = static_cast<std::int64_t>(m);
  return static_cast<std::uint64_t>(((t0 % mod) + mod) % mod);
}

}  // namespace

Timeline::Timeline(const RunPlan& plan, const ChunkScanner& scanner)
    : scanner_(scanner),
      frameSeconds_(plan.frameRate > 0.0 ? 1.0 / plan.frameRate : 0.0),
      audio_(plan.withAudio()),
      audioFormat_(plan.audio),
      clock_(plan.audio),
      silence_(plan.audio) {
  const CodecInfo* row = findCodec(plan.codec);
  pictureClock_ = row != nullptr && row->visualHeaders;
}

void Timeline::videoTiming(const ChunkBody& body, bool sound) {
  if (!pictureClock_) return;
  const std::uint32_t length = readable(body);
  Mpeg4VolHeader vol;
  if (sound && resolution_ == 0 && findMpeg4VolHeader(body.data, length, vol) && vol.timeIncrementResolution > 0) {
    resolution_ = vol.timeIncrementResolution;
    if (vol.fixedVopRate && vol.fixedVopTimeIncrement > 0) {
      tick_ = vol.fixedVopTimeIncrement;
    } else if (frameSeconds_ > 0.0) {
      // Ticks per frame from the frame rate, when it is a whole number of them.
      const double ticks = resolution_ * frameSeconds_;
      if (std::fabs(ticks - std::round(ticks)) < 0.01 && ticks >= 1.0) tick_ = static_cast<std::uint32_t>(std::round(ticks));
    }
    if (tick_ == 0) resolution_ = 0;
  }
  if (resolution_ == 0) return;
  Mpeg4VopTime vop;
  if (length > 0 && findMpeg4VopTime(body.data, length, resolution_, vop)) {
    increment_ = vop.increment;
    haveIncrement_ = true;
  } else if (haveIncrement_) {
    increment_ = (increment_ + tick_) % resolution_;
  }
}

bool Timeline::nextPictureIncrement(ChunkRef from, std::uint32_t& increment) const {
  ChunkWalk walk(scanner_, from - 4, ChunkWalk::Order::Tagged);
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    if (isVideoChunk(walk.kind())) {
      const ChunkBody body = walk.read();
      Mpeg4VopTime vop;
      const std::uint32_t length = readable(body);
      if (length == 0 || !findMpeg4VopTime(body.data, length, resolution_, vop)) return false;
      increment = vop.increment;
      return true;
    }
  }
  return false;
}

std::uint32_t Timeline::countFrames(double bytes, double perFrame, bool havePrevious, std::uint32_t previous,
                                    ChunkRef after) {
  const double estimate = bytes / perFrame;
  std::uint32_t frames = static_cast<std::uint32_t>(std::lround(estimate));
  ++holes_;
  std::uint32_t next = 0;
  if (resolution_ != 0 && havePrevious && nextPictureIncrement(after, next)) {
    // The next picture lies `ticks` past the last one within a second of
    // the clock, so (frames + 1) * tick_ = ticks modulo the resolution; the
    // frames repeat every `period`, and the estimate picks the repetition.
    const std::uint64_t ticks = (next + resolution_ - previous) % resolution_;
    const std::uint64_t g = std::gcd(std::uint64_t{tick_}, std::uint64_t{resolution_});
    if (ticks % g == 0) {
      const std::uint64_t period = resolution_ / g;
      const std::uint64_t following = ticks / g % period * inverseModulo(tick_ / g % period, period) % period;
      const std::int64_t step = static_cast<std::int64_t>((following + period - 1) % period);
      const double repeats = std::round((estimate - static_cast<double>(step)) / static_cast<double>(period));
      frames = static_cast<std::uint32_t>(step + static_cast<std::int64_t>(period) * static_cast<std::int64_t>(repeats < 0 ? 0 : repeats));
      ++stampedHoles_;
    }
  }
  return frames;
}

std::uint32_t Timeline::holeFrames(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body) {
  if (nextRef == kNotFound || soundVideoChunks_ == 0 || frameSeconds_ <= 0.0) return 0;
  // The bytes from the chunk's declared end to the next tag.
  const std::uint64_t end = std::uint64_t{ref} - 4 + fileBytes(body.declaredSize);
  const std::uint64_t nextTag = std::uint64_t{nextRef} - 4;
  if (nextTag <= end + kChunkHeaderSize) return 0;
  const double videoShare = static_cast<double>(soundVideoBytes_) / soundVideoChunks_;
  double perFrame = 0.0;
  if (audio_ && clock_.seconds() >= kTimelineAudioSeconds) {
    // The sound's share at the byte rate its clock measures.
    perFrame = videoShare + soundAudioBytes_ / clock_.seconds() * frameSeconds_;
  } else {
    perFrame = videoShare + static_cast<double>(soundAudioBytes_) / soundVideoChunks_;
  }
  return countFrames(static_cast<double>(nextTag - end), perFrame, haveIncrement_, increment_, nextRef);
}

ChunkRef Timeline::start(const RunPlan& plan, const InputFile& input, ChunkRef startRef, TimelineStep& lead) {
  if (plan.startKeyframe != 1) return startRef;
  std::uint64_t from = plan.dataStart;
  if (plan.headerPresent) {
    // The movie list's data, found by walking the RIFF form's chunks: the
    // first of them follows the form's 12-byte header.
    const std::uint64_t movie = findMovieList(input, kListHeaderSize);
    if (movie == kNotFound) return startRef;
    from = movie + kListHeaderSize;
  }
  ChunkKind firstKind = ChunkKind::None;
  const ChunkRef first = scanner_.findNextChunk(from, firstKind);
  if (first == kNotFound || first > startRef) return startRef;
  // A head lost to zeros: what it held is counted as a hole at the mean
  // bytes per frame of the chunks after it.
  if (plan.dataStart == 0 || first - 4 <= kTimelineHeadGuess || frameSeconds_ <= 0.0) return first;
  std::uint64_t videoBytes = 0, videoChunks = 0, audioBytes = 0;
  ChunkWalk walk(scanner_, first - 4, ChunkWalk::Order::Tagged);
  for (std::uint32_t read = 0; read < kTimelineLeadChunks && walk.next(); ++read) {
    const ChunkKind kind = walk.kind();
    const ChunkBody body = walk.read();
    if (body.sizeFits && isVideoChunk(kind)) {
      videoBytes += fileBytes(body.declaredSize);
      ++videoChunks;
      videoTiming(body, true);
    } else if (body.sizeFits && kind == ChunkKind::Audio) {
      audioBytes += fileBytes(body.declaredSize);
      if (audio_) silence_.learn(body.data, body.declaredSize);
    }
  }
  if (pictureClock_ && resolution_ == 0) {
    // The layer header may come only with the first keyframe, past the
    // chunks read.
    ChunkKind keyKind = ChunkKind::None;
    videoTiming(scanner_.readChunk(startRef, scanner_.findNextChunk(startRef + 1, keyKind)), true);
  }
  haveIncrement_ = false;
  if (videoChunks == 0) return first;
  const double perFrame = static_cast<double>(videoBytes + audioBytes) / videoChunks;
  // The stream's first picture is shown at tick 0: the one before it, at
  // one frame less.
  const std::uint32_t before = resolution_ != 0 ? (resolution_ - tick_ % resolution_) % resolution_ : 0;
  lead.lostFrames = countFrames(static_cast<double>(first - 4 - kTimelineHeadGuess), perFrame, resolution_ != 0,
                                before, first);
  lost_ += lead.lostFrames;
  dropped_ += lead.lostFrames;
  videoFrames_ += lead.lostFrames;
  // The sound the head held: as long as its pictures.
  lead.silenceAfter = silence(0.0);
  return first;
}

std::vector<std::vector<std::uint8_t>> Timeline::silence(double ahead) {
  std::vector<std::vector<std::uint8_t>> frames;
  if (!audio_ || !silence_.ready()) return frames;
  const double want = static_cast<double>(videoFrames_) * frameSeconds_ + ahead;
  for (;;) {
    SilenceFrames probe = silence_;
    const double frame = previewChunkSeconds(audioFormat_, static_cast<std::uint32_t>(probe.next().size()));
    if (frame <= 0.0 || audioSeconds_ + frame / 2 > want) break;
    frames.push_back(silence_.next());
    audioSeconds_ += frame;
  }
  return frames;
}

TimelineStep Timeline::judge(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, KeepStep& step) {
  TimelineStep out;
  if (!body.sizeFits && !cutByHole(body)) return out;
  if (isVideoChunk(kind)) {
    if (body.sizeFits) {
      soundVideoBytes_ += fileBytes(body.declaredSize);
      ++soundVideoChunks_;
    }
    videoTiming(body, body.sizeFits);
    if (!step.append) {
      out.dropped = true;
      ++dropped_;
    }
    ++videoFrames_;
  } else if (kind == ChunkKind::Audio) {
    if (body.sizeFits) {
      soundAudioBytes_ += fileBytes(body.declaredSize);
      clock_.feed(body.data, body.declaredSize);
    } else {
      clock_.lose();
    }
    if (body.sizeFits && audio_ && body.data != nullptr) {
      if (!step.append) {
        step.append = true;
        step.count = CopyCount::AudioWritten;
      }
      silence_.learn(body.data, body.declaredSize);
      if (soundLost_ && offsetCount_ > 0) {
        // The first sound after a hole: silence puts it where this file's
        // interleave puts sound, on average, beside the picture.
        out.silenceBefore = silence(offsetSum_ / offsetCount_);
      } else if (!soundLost_) {
        offsetSum_ += audioSeconds_ - static_cast<double>(videoFrames_) * frameSeconds_;
        ++offsetCount_;
      }
      soundLost_ = false;
      audioSeconds_ += previewChunkSeconds(audioFormat_, body.declaredSize);
    }
  } else {
    return out;
  }
  if (!body.sizeFits) {
    out.lostFrames = holeFrames(ref, nextRef, body);
    lost_ += out.lostFrames;
    dropped_ += out.lostFrames;
    videoFrames_ += out.lostFrames;
    if (haveIncrement_) increment_ = static_cast<std::uint32_t>((increment_ + std::uint64_t{out.lostFrames} * tick_) % resolution_);
    soundLost_ = true;
  }
  return out;
}

namespace {

bool writeSilence(AviWriter& writer, const std::vector<std::vector<std::uint8_t>>& frames, std::uint64_t& bytesWritten) {
  for (const std::vector<std::uint8_t>& frame : frames) {
    const auto length = static_cast<std::uint32_t>(frame.size());
    if (!writer.appendChunk(frame.data(), length, ChunkKind::Audio)) return false;
    bytesWritten += fileBytes(length);
  }
  return true;
}

}  // namespace

bool Timeline::writeBefore(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten) {
  silent_ += static_cast<std::uint32_t>(step.silenceBefore.size());
  return writeSilence(writer, step.silenceBefore, bytesWritten);
}

bool Timeline::write(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten) {
  const std::uint32_t frames = (step.dropped ? 1u : 0u) + step.lostFrames;
  for (std::uint32_t i = 0; i < frames; ++i) {
    if (!writer.appendChunk(nullptr, 0, ChunkKind::DeltaFrame)) return false;
    bytesWritten += kChunkHeaderSize;
  }
  silent_ += static_cast<std::uint32_t>(step.silenceAfter.size());
  return writeSilence(writer, step.silenceAfter, bytesWritten);
}

void Timeline::printReport() const {
  std::printf("%u frames kept as dropped frames", dropped_);
  if (lost_ > 0) {
    std::printf(", %u of them lost in %u %s (", lost_, holes_, holes_ == 1 ? "hole" : "holes");
    if (stampedHoles_ == holes_) {
      std::printf("counted from the picture time stamps)");
    } else {
      std::printf("estimated from the holes' sizes)");
    }
  }
  if (silent_ > 0) std::printf("; %u silent audio frames filled in", silent_);
  std::printf(".\n");
}
