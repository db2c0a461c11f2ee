// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "audio/audio_codec_table.h"
#include "audio/frame_edges.h"
#include "common/codec_table.h"
#include "common/riff_tags.h"
#include "source/avi_header.h"
#include "source/chunk_walk.h"
#include "source/zero_run.h"
#include "run/run_report.h"

namespace {

// The timeline's closing line, told in its parts.
constexpr ReportLine kDroppedFrames{"dropped_frames", ReportTopic::Counters, "%u frames kept as dropped frames",
                                    "dropped lost holes stamped_holes"};
constexpr ReportLine kLostInHoles{"lost_in_holes", ReportTopic::Note, ", %u of them lost in %u %s (", "lost holes -"};
constexpr ReportLine kHolesStamped{"holes_stamped", ReportTopic::Note, "counted from the picture time stamps)", ""};
constexpr ReportLine kHolesEstimated{"holes_estimated", ReportTopic::Note, "estimated from the holes' sizes)", ""};
constexpr ReportLine kHolesMixed{"holes_mixed", ReportTopic::Note,
                                 "%u counted from the picture time stamps, %u estimated from the holes' sizes)",
                                 "stamped estimated"};
constexpr ReportLine kHolesOvercounted{
    "holes_overcounted", ReportTopic::Counters,
    "; for %u %s the picture time stamps asked for more frames than the bytes hold, so the size was used",
    "overcounted_holes -"};
constexpr ReportLine kHolesLong{"holes_long", ReportTopic::Counters,
                                "; %u %s held more than an hour and %s filled with an hour", "long_holes - -"};
constexpr ReportLine kSilentFrames{"silent_frames", ReportTopic::Counters, "; %u silent audio frames filled in",
                                   "silent_audio_frames"};
constexpr ReportLine kLostHead{"lost_head", ReportTopic::Counters, "; the lost head held about %.1f s, not filled in",
                               "lost_head_seconds"};
constexpr ReportLine kTimelineEnd{"timeline_end", ReportTopic::Note, ".\n", ""};
// A hole the timeline measured: where the bytes after a chunk's end run to
// the next tag, and how many frames it is taken to have held (the copy
// tells the hole itself).
constexpr ReportLine kHoleFrames{"hole_frames", ReportTopic::Note, nullptr, "offset length frames"};

}  // namespace

namespace {

// A chunk's bytes in the file: header, payload, pad byte.
std::uint64_t fileBytes(std::uint32_t declaredSize) {
  return kChunkHeaderSize + riffPadded(declaredSize);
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

}  // namespace

Timeline::Timeline(const RunPlan& plan, const ChunkScanner& scanner)
    : scanner_(scanner),
      frameSeconds_(plan.frameRate > 0.0 ? 1.0 / plan.frameRate : 0.0),
      audio_(plan.withAudio()),
      audioFormat_(plan.audio),
      clock_(plan.audio),
      plannedSilence_(plan.audio),
      silence_(plan.audio) {
  const CodecInfo* row = findCodec(plan.codec);
  if (row != nullptr) syntax_ = row->syntax;
  pictureClock_ = syntax_ != nullptr && syntax_->pictureClock != nullptr && syntax_->pictureTime != nullptr;
  pictureOrder_ = PictureOrderCount(syntax_);
  parameterSets_ = plan.videoForm.parameterSets;
  videoZeroRunsTold_ = row != nullptr && !row->holdsZeroRuns;
  const AudioCodecInfo* audioRow = audio_ ? findAudioCodec(plan.audio.formatTag) : nullptr;
  if (audioRow != nullptr) {
    audioFrames_ = audioRow->frames;
    audioZeroRunsTold_ = !audioRow->holdsZeroRuns;
  }
}

void Timeline::followFrameNumbers(ChunkKind kind, const ChunkBody& body) {
  if (syntax_ == nullptr || syntax_->frameNumber == nullptr || syntax_->unreferenced == nullptr) return;
  const std::uint32_t length = readable(body);
  if (length == 0) return;
  if (kind == ChunkKind::Keyframe && body.sizeFits && syntax_->keepParameterSets != nullptr) {
    syntax_->keepParameterSets(body.data, length, parameterSets_);
  }
  if (syntax_->unreferenced(body.data, length)) {
    ++unreferencedSinceReference_;
    longestUnreferencedRun_ = std::max(longestUnreferencedRun_, ++unreferencedRun_);
    return;
  }
  ++referencesRead_;
  unreferencedRun_ = unreferencedSinceReference_ = unreferencedCounted_ = 0;
  gapsSinceReference_ = 1;
  std::uint32_t frameNum = 0, modulus = 0;
  if (syntax_->frameNumber(parameterSets_.data(), parameterSets_.size(), body.data, length, frameNum, modulus)) {
    referenceFrameNum_ = frameNum;
    haveReferenceFrameNum_ = true;
  } else if (syntax_->pictureCoding != nullptr && syntax_->pictureCoding(body.data, length) == PictureCoding::Refresh) {
    referenceFrameNum_ = 0;  // an IDR picture counts from 0
    haveReferenceFrameNum_ = true;
  } else {
    haveReferenceFrameNum_ = false;
  }
  haveCountedFrameNum_ = haveReferenceFrameNum_;
  countedFrameNum_ = referenceFrameNum_;
}

void Timeline::learnPictureShares(ChunkKind kind, const ChunkBody& body) {
  if (syntax_ == nullptr || syntax_->frameNumber == nullptr || syntax_->unreferenced == nullptr) return;
  const std::uint32_t length = readable(body);
  if (length == 0 || !isVideoChunk(kind)) return;
  const double bytes = static_cast<double>(fileBytes(body.declaredSize));
  if (syntax_->unreferenced(body.data, length)) {
    unreferencedBytes_ += bytes;
    ++unreferencedChunks_;
  } else if (syntax_->pictureCoding != nullptr && syntax_->pictureCoding(body.data, length) == PictureCoding::Refresh) {
    refreshBytes_ += bytes;
    ++refreshChunks_;
    if (leastRefreshBytes_ == 0 || bytes < leastRefreshBytes_) leastRefreshBytes_ = static_cast<std::uint64_t>(bytes);
  } else {
    referenceBytes_ += bytes;
    ++referenceChunks_;
    if (leastReferenceBytes_ == 0 || bytes < leastReferenceBytes_) leastReferenceBytes_ = static_cast<std::uint64_t>(bytes);
  }
}

bool Timeline::referencesLost(ChunkRef after, double bytes, double estimate, double sound, HoleReferences& hole,
                              std::uint32_t& frameNumAfter, std::uint32_t& modulus) const {
  if (!haveCountedFrameNum_ || after == kNotFound || syntax_ == nullptr || syntax_->frameNumber == nullptr ||
      syntax_->unreferenced == nullptr) {
    return false;
  }
  // The first picture after the hole, and those of no reference after it
  // up to the next reference picture (they fill the room the runs leave).
  bool read = false;
  std::uint32_t unreferencedAfter = 0;
  ChunkWalk walk(scanner_, after - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    const ChunkBody body = walk.read();
    if (!body.sizeFits && !cutByHole(body)) continue;  // a false tag
    const std::uint32_t length = readable(body);
    // Another hole ends the look; a picture it cuts still tells its
    // frame_num at its head.
    if (!isVideoChunk(walk.kind()) && !body.sizeFits) break;
    if (!isVideoChunk(walk.kind())) continue;
    if (length == 0) break;
    if (!read) {
      if (!syntax_->frameNumber(parameterSets_.data(), parameterSets_.size(), body.data, length, frameNumAfter,
                                modulus) ||
          modulus == 0) {
        return false;
      }
      read = true;
    }
    if (!body.sizeFits || !syntax_->unreferenced(body.data, length)) break;
    ++unreferencedAfter;
  }
  // frame_num turns every so many reference pictures: a hole that may
  // hold half a turn of frames is not told by it.
  if (!read || estimate >= modulus / 2.0) return false;
  // Every picture counts one past the latest reference picture before it.
  const std::uint32_t lost = (frameNumAfter + modulus - (countedFrameNum_ + 1) % modulus) % modulus;
  // What `references` reference pictures take at the least, with the
  // sound of the frames between them, the first one `first` bytes.
  const auto fits = [&](std::uint32_t references, double first) {
    return references == 0 ||
           first + (references - 1) * (static_cast<double>(leastReferenceBytes_) + sound) <= bytes;
  };
  if (leastReferenceBytes_ > 0 && fits(lost, static_cast<double>(leastReferenceBytes_))) {
    hole.references = lost;
    hole.refreshLost = false;
    // Each gap between reference pictures holds at most the longest run;
    // a stream that showed none after many reference pictures has none.
    const std::uint64_t run = longestUnreferencedRun_;
    if (run == 0 && referencesRead_ < kTimelineRunsLearnt) {
      hole.mostUnreferenced = UINT64_MAX;
    } else {
      const std::uint64_t room = run * (gapsSinceReference_ + lost);
      const std::uint64_t seen = std::uint64_t{unreferencedSinceReference_} + unreferencedCounted_ + unreferencedAfter;
      hole.mostUnreferenced = room > seen ? room - seen : 0;
    }
    return true;
  }
  // More than the bytes hold: the count began again at an IDR picture the
  // hole took, which counts 0, and the picture after it counts on from
  // the hole's reference pictures of that period.
  if (frameNumAfter == 0 || leastRefreshBytes_ == 0 || !fits(frameNumAfter, static_cast<double>(leastRefreshBytes_))) {
    return false;
  }
  hole.references = frameNumAfter;
  hole.refreshLost = true;
  hole.mostUnreferenced = UINT64_MAX;
  return true;
}

bool Timeline::followsLatestReference(const std::uint8_t* payload, std::uint32_t length) const {
  std::uint32_t frameNum = 0, modulus = 0;
  return haveReferenceFrameNum_ &&
         syntax_->frameNumber(parameterSets_.data(), parameterSets_.size(), payload, length, frameNum, modulus) &&
         frameNum == (referenceFrameNum_ + 1) % modulus;
}

bool Timeline::noReferenceLost(ChunkRef from) const {
  if (!haveReferenceFrameNum_ || from == kNotFound) return false;
  ChunkWalk walk(scanner_, from - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody body = walk.read();
    const std::uint32_t length = readable(body);
    if (!body.sizeFits || length == 0) return false;
    return followsLatestReference(body.data, length);
  }
  return false;
}

std::uint32_t Timeline::taglessPicture(const ChunkBody& body) const {
  if (syntax_ == nullptr || syntax_->frameNumber == nullptr || syntax_->pictureCoding == nullptr ||
      body.data == nullptr || body.span <= body.declaredSize) {
    return 0;
  }
  const std::uint32_t from = body.declaredSize + riffPadByte(body.declaredSize);
  for (std::uint32_t at = from; at + kChunkHeaderSize < body.span; ++at) {
    const std::uint8_t* size = body.data + at + kChunkHeaderSize / 2;
    const std::uint32_t declared = static_cast<std::uint32_t>(size[0]) | static_cast<std::uint32_t>(size[1]) << 8 |
                                   static_cast<std::uint32_t>(size[2]) << 16 | static_cast<std::uint32_t>(size[3]) << 24;
    if (declared == 0 || std::uint64_t{at} + kChunkHeaderSize + riffPadded(declared) != body.span) continue;
    const std::uint8_t* payload = body.data + at + kChunkHeaderSize;
    const PictureCoding coding = syntax_->pictureCoding(payload, declared);
    if ((coding != PictureCoding::Predicted && coding != PictureCoding::Bipredicted) ||
        holdsLongZeroRun(payload, declared)) {
      return 0;
    }
    return at;
  }
  return 0;
}

bool Timeline::pictureTime(const std::uint8_t* payload, std::uint32_t length, PictureInChunk which,
                           PictureTime& time) const {
  return pictureClock_ && syntax_->pictureTime(payload, length, resolution_, which, time);
}

void Timeline::learnLayer(const ChunkBody& body) {
  if (!pictureClock_ || resolution_ != 0) return;
  PictureClock clock;
  if (!syntax_->pictureClock(body.data, readable(body), clock) || clock.resolution == 0) return;
  resolution_ = clock.resolution;
  if (clock.fixed && clock.fixedTicks > 0) {
    tick_ = clock.fixedTicks;
  } else if (frameSeconds_ > 0.0) {
    // Ticks per frame from the frame rate, when it is a whole number of them.
    const double ticks = resolution_ * frameSeconds_;
    if (std::fabs(ticks - std::round(ticks)) < 0.01 && ticks >= 1.0) {
      tick_ = static_cast<std::uint32_t>(std::round(ticks));
    }
  }
  if (tick_ == 0) resolution_ = 0;
}

void Timeline::videoTiming(const ChunkBody& body) {
  if (resolution_ == 0) return;
  const std::uint32_t length = readable(body);
  PictureTime shown;
  if (length == 0 || !pictureTime(body.data, length, PictureInChunk::Last, shown)) return;
  const bool b = !shown.referenced;
  bPictures_ = bPictures_ || b;
  if (b || !bPictures_) {
    // This picture's place in the preview is videoFrames_.
    const std::uint64_t placed = videoFrames_ % resolution_ * tick_ % resolution_;
    phase_ = static_cast<std::uint32_t>((shown.ticks + resolution_ - placed) % resolution_);
    havePhase_ = true;
  }
}

void Timeline::referencesWritten(const ChunkBody& body, bool bPicture, KeepStep& step) {
  const std::uint32_t length = readable(body);
  if (length == 0) return;  // an empty chunk: a dropped frame, no picture
  if (!bPicture && !syntax_->unreferenced(body.data, length)) {
    PictureTime shown;
    const bool read = resolution_ != 0 && pictureTime(body.data, length, PictureInChunk::First, shown);
    // A placeholder (a header with no picture coded) is no picture to refer to.
    if (read && !shown.coded) return;
    earlierReferenceWritten_ = lastReferenceWritten_;
    lastReferenceWritten_ = step.append;
    bSinceReference_ = 0;
    if (read) {
      if (haveReference_ && !holeSinceReference_) {
        referenceStep_ = (shown.ticks + resolution_ - referenceIncrement_) % resolution_;
        haveReferenceStep_ = true;
      }
      referenceIncrement_ = shown.ticks;
      haveReference_ = true;
      holeSinceReference_ = false;
    } else {
      haveReference_ = false;
    }
    return;
  }
  ++bSinceReference_;
  if (step.append && !(lastReferenceWritten_ && earlierReferenceWritten_)) {
    // A B-picture after a keyframe that restarts the chain refers to the
    // picture before the keyframe, which the preview lacks.
    step.append = false;
    step.count = CopyCount::DeltaSkipped;
  }
}

bool Timeline::onlyBPicturesLost(ChunkRef from) const {
  if (!haveReferenceStep_ || syntax_ == nullptr || syntax_->unreferenced == nullptr) return false;
  ChunkWalk walk(scanner_, from - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody body = walk.read();
    if (!body.sizeFits) return false;
    const std::uint32_t length = readable(body);
    if (length == 0 || syntax_->unreferenced(body.data, length)) continue;
    PictureTime shown;
    if (!pictureTime(body.data, length, PictureInChunk::First, shown)) return false;
    if (!shown.coded) continue;  // a placeholder: it stands for the picture before
    return shown.ticks == (referenceIncrement_ + referenceStep_) % resolution_;
  }
  return false;
}

bool Timeline::bPictureByPlace(ChunkRef nextRef) const {
  if (!haveReference_ || !haveReferenceStep_ || holeSinceReference_ || referenceStep_ % tick_ != 0 ||
      nextRef == kNotFound) {
    return false;
  }
  const std::uint32_t between = referenceStep_ / tick_ - 1;
  std::uint32_t bPictures = bSinceReference_ + 1;
  ChunkWalk walk(scanner_, nextRef - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody next = walk.read();
    const std::uint32_t length = readable(next);
    if (!next.sizeFits || length == 0) return false;
    if (syntax_->unreferenced(next.data, length)) {
      ++bPictures;
      continue;
    }
    PictureTime shown;
    return pictureTime(next.data, length, PictureInChunk::First, shown) && shown.coded &&
           shown.ticks == (referenceIncrement_ + referenceStep_) % resolution_ && bPictures == between;
  }
  return false;
}

bool Timeline::countFromReferences(ChunkRef after, ChunkKind kind, const ChunkBody& body,
                                   std::uint64_t& frames) const {
  if (!haveReference_ || !haveReferenceStep_ || holeSinceReference_ || syntax_ == nullptr ||
      syntax_->unreferenced == nullptr || referenceStep_ % tick_ != 0) {
    return false;
  }
  // The chunk the hole cut short counts as read when it is a B-picture; a
  // reference picture cut short leaves the latest one unknown.
  std::uint32_t bPictures = bSinceReference_;
  if (isVideoChunk(kind)) {
    const std::uint32_t length = readable(body);
    if (length == 0 || !syntax_->unreferenced(body.data, length)) return false;
    ++bPictures;
  }
  // Between two reference pictures the file holds the B-pictures shown
  // before the first of them, as many as the step before it leaves room for.
  const std::uint32_t between = referenceStep_ / tick_ - 1;
  ChunkWalk walk(scanner_, after - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody next = walk.read();
    if (!next.sizeFits) return false;
    const std::uint32_t length = readable(next);
    if (length == 0) return false;
    if (syntax_->unreferenced(next.data, length)) {
      ++bPictures;
      continue;
    }
    PictureTime shown;
    if (!pictureTime(next.data, length, PictureInChunk::First, shown) || !shown.coded) return false;
    if (shown.ticks != (referenceIncrement_ + referenceStep_) % resolution_ || bPictures > between) return false;
    frames = between - bPictures;
    return true;
  }
  return false;
}

bool Timeline::nextPhasePicture(ChunkRef from, std::uint32_t& increment, std::uint32_t& chunksBefore) const {
  ChunkWalk walk(scanner_, from - 4, ChunkWalk::Order::ByTag);
  std::uint32_t videoChunks = 0;
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody body = walk.read();
    // A chunk the judge passes over holds no place to count by.
    if (!body.sizeFits && !cutByHole(body)) return false;
    PictureTime shown;
    const std::uint32_t length = readable(body);
    if (length > 0 && pictureTime(body.data, length, PictureInChunk::Last, shown) && (!shown.referenced || !bPictures_)) {
      increment = shown.ticks;
      chunksBefore = videoChunks;
      return true;
    }
    // Past another hole the places are no longer known.
    if (!body.sizeFits) return false;
    ++videoChunks;
  }
  return false;
}

std::uint32_t Timeline::countFrames(double bytes, double perFrame, ChunkRef after, ChunkKind kind,
                                    const ChunkBody& body, bool byFrameNumbers) {
  ++holes_;
  lastHoleStamped_ = false;
  unreferencedRun_ = 0;
  const double estimate = bytes / perFrame;
  // What the bytes can hold at the smallest frame seen, and at most the
  // longest fill.
  const double most = leastVideoBytes_ > 0 ? std::floor(bytes / static_cast<double>(leastVideoBytes_)) : estimate;
  std::uint64_t frames = static_cast<std::uint64_t>(std::llround(std::min(estimate, most)));
  // The mean bytes of each kind of picture, for H.264.
  const double videoShare = static_cast<double>(soundVideoBytes_) / static_cast<double>(soundVideoChunks_);
  const auto mean = [videoShare](double sum, std::uint64_t count) {
    return count > 0 ? sum / static_cast<double>(count) : videoShare;
  };
  PictureShares shares;
  shares.reference = mean(referenceBytes_, referenceChunks_);
  shares.unreferenced = mean(unreferencedBytes_, unreferencedChunks_);
  shares.refresh = mean(refreshBytes_, refreshChunks_);
  shares.sound = std::max(0.0, perFrame - videoShare);
  // H.264: the reference pictures the hole took, which any count must hold
  // and which bound the others.
  HoleReferences references;
  std::uint32_t frameNumAfter = 0, frameModulus = 0;
  const bool told = byFrameNumbers && referencesLost(after, bytes, estimate, shares.sound, references, frameNumAfter,
                                                     frameModulus);
  const auto holdsReferences = [&](std::uint64_t count) {
    return !told || (count >= references.references &&
                     (references.refreshLost || count - references.references <= references.mostUnreferenced));
  };
  std::uint32_t next = 0, chunksBefore = 0;
  std::uint64_t fromReferences = 0;
  // The reference pictures' time stamps tell the B-pictures lost only
  // modulo a turn of the layer's clock: a hole whose bytes held more than
  // half a turn is counted by the phase, whose turns the estimate picks.
  const bool withinTurn = estimate * tick_ < resolution_ / 2.0;
  if (resolution_ != 0 && withinTurn && countFromReferences(after, kind, body, fromReferences) &&
      static_cast<double>(fromReferences) * kChunkHeaderSize <= bytes) {
    // Exact where it holds, and needs no phase: before the stream's first
    // B-picture the phase is that of the reference pictures, which are
    // shown out of their order once B-pictures come. It is at most the
    // B-pictures between two reference pictures, so it is held only to
    // what any bytes hold (a chunk header a picture): the smallest chunk
    // seen so far may still be a reference picture's.
    frames = fromReferences;
    ++stampedHoles_;
    lastHoleStamped_ = true;
  } else if (havePhase_ && nextPhasePicture(after, next, chunksBefore)) {
    // The next picture of the phase sits at videoFrames_ + frames +
    // chunksBefore, so frames * tick_ is known modulo the resolution (a
    // second); the estimate picks the second.
    const std::uint64_t placed = (videoFrames_ + chunksBefore) % resolution_ * tick_ % resolution_;
    const std::uint64_t ticks = (std::uint64_t{next} + 2ull * resolution_ - phase_ - placed) % resolution_;
    const double seconds = std::round((estimate * tick_ - static_cast<double>(ticks)) / resolution_);
    const double counted =
        std::round((static_cast<double>(ticks) + (seconds < 0 ? 0.0 : seconds) * resolution_) / tick_);
    if (counted <= most) {
      frames = static_cast<std::uint64_t>(counted);
      ++stampedHoles_;
      lastHoleStamped_ = true;
    } else {
      ++overcounted_;
    }
  } else if (pictureOrder_.countMissing(scanner_, after, parameterSets_, estimate, fromReferences) &&
             holdsReferences(fromReferences) && static_cast<double>(fromReferences) <= most) {
    // H.264: the order counts that neither side of the hole shows.
    frames = fromReferences;
    ++stampedHoles_;
    lastHoleStamped_ = true;
  } else if (pictureOrder_.countLost(scanner_, after, parameterSets_, videoFrames_, estimate, fromReferences) &&
             holdsReferences(fromReferences)) {
    // H.264: the pictures' order counts after the hole tell its frames,
    // unless they ask for far more than the estimate (an IDR picture the
    // hole took began the count again, which they cannot tell apart).
    if (static_cast<double>(fromReferences) <= std::min(most, kTimelineOrderSlack * (estimate + 1.0))) {
      frames = fromReferences;
      ++stampedHoles_;
      lastHoleStamped_ = true;
    } else {
      ++overcounted_;
    }
  }
  if (told && !lastHoleStamped_) {
    // The reference pictures as frame_num tells them, the others from the
    // bytes they leave.
    frames = std::min<std::uint64_t>(picturesInHole(bytes, references, shares),
                                     static_cast<std::uint64_t>(std::max(most, 0.0)));
    frames = std::max(frames, references.references);
  }
  if (told) {
    // The pictures after the hole count on from its latest reference picture.
    countedFrameNum_ = (frameNumAfter + frameModulus - 1) % frameModulus;
    if (references.refreshLost) {
      gapsSinceReference_ = static_cast<std::uint32_t>(references.references) + 1;
      unreferencedSinceReference_ = unreferencedCounted_ = 0;
    } else {
      gapsSinceReference_ += static_cast<std::uint32_t>(references.references);
      unreferencedCounted_ += static_cast<std::uint32_t>(frames - references.references);
    }
  } else {
    haveCountedFrameNum_ = false;
  }
  const double longest = std::floor(kTimelineLongestHole / frameSeconds_);
  if (static_cast<double>(frames) > longest) {
    frames = static_cast<std::uint64_t>(longest);
    ++longHoles_;
  }
  return static_cast<std::uint32_t>(frames);
}

std::uint32_t Timeline::holeFrames(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body,
                                   std::uint32_t holeEnd) {
  if (nextRef == kNotFound || soundVideoChunks_ == 0 || frameSeconds_ <= 0.0) return 0;
  // The bytes from the chunk's declared end to the next tag, or to the
  // picture found in the hole.
  const std::uint64_t end = std::uint64_t{ref} - 4 + fileBytes(body.declaredSize);
  const std::uint64_t nextTag = holeEnd != 0 ? std::uint64_t{ref} + 4 + holeEnd : std::uint64_t{nextRef} - 4;
  if (nextTag <= end + kChunkHeaderSize) return 0;
  const double videoShare = static_cast<double>(soundVideoBytes_) / soundVideoChunks_;
  double perFrame = 0.0;
  if (audio_ && clock_.seconds() >= kTimelineAudioSeconds) {
    // The sound's share at the byte rate its clock measures.
    perFrame = videoShare + soundAudioBytes_ / clock_.seconds() * frameSeconds_;
  } else {
    perFrame = videoShare + static_cast<double>(soundAudioBytes_) / soundVideoChunks_;
  }
  // A picture found in the hole is the first after it, not the one at
  // the next tag.
  const std::uint32_t frames =
      countFrames(static_cast<double>(nextTag - end), perFrame, nextRef, kind, body, holeEnd == 0);
  runReport().tell(kHoleFrames, {end, nextTag - end, frames});
  return frames;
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
  const ChunkRef first = scanner_.findNextByTag(from, firstKind);
  if (first == kNotFound || first > startRef) return startRef;
  // A head lost to zeros: how long it played, at the mean bytes per frame
  // of the chunks after it.
  if (plan.dataStart == 0 || first - 4 <= kTimelineHeadGuess || frameSeconds_ <= 0.0) return first;
  std::uint64_t videoBytes = 0, videoChunks = 0, audioBytes = 0;
  // The sound's lead over the picture at each audio chunk, both counted
  // from the first chunk.
  double audioElapsed = 0.0, offsetSum = 0.0;
  std::uint64_t audioChunks = 0;
  ChunkWalk walk(scanner_, first - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t read = 0; read < kTimelineLeadChunks && walk.next(); ++read) {
    const ChunkKind kind = walk.kind();
    const ChunkBody body = walk.read();
    if (!body.sizeFits) continue;
    if (isVideoChunk(kind)) {
      videoBytes += fileBytes(body.declaredSize);
      ++videoChunks;
    } else if (kind == ChunkKind::Audio) {
      audioBytes += fileBytes(body.declaredSize);
      offsetSum += audioElapsed - static_cast<double>(videoChunks) * frameSeconds_;
      ++audioChunks;
      audioElapsed += previewChunkSeconds(audioFormat_, body.declaredSize);
    }
  }
  if (videoChunks == 0) return first;
  const double perFrame = static_cast<double>(videoBytes + audioBytes) / videoChunks;
  headSeconds_ = static_cast<double>(first - 4 - kTimelineHeadGuess) / perFrame * frameSeconds_;
  if (audio_ && audioChunks > 0) {
    // Where the first sound belongs beside the first picture: a muxer puts
    // each chunk in the order of the time it starts, so that sound comes
    // on average half a frame before the picture of its time. Sound that
    // belongs before the first picture gets dropped frames before it.
    const double shift = -frameSeconds_ / 2 - offsetSum / static_cast<double>(audioChunks);
    if (shift < 0.0) {
      lead.lostFrames = static_cast<std::uint32_t>(std::ceil(-shift / frameSeconds_));
      dropped_ += lead.lostFrames;
      videoFrames_ += lead.lostFrames;
    }
    leadAudio_ = static_cast<double>(lead.lostFrames) * frameSeconds_ + shift;
  }
  return first;
}

double Timeline::interleaveOffset() const {
  // The first sound chunk of a file that loads sound ahead (half a second,
  // often) sits far from the others: it counts only while it is alone.
  if (offsetCount_ == 1) return firstOffset_;
  return offsetSum_ / static_cast<double>(offsetCount_ - 1);
}

std::uint32_t Timeline::silence(double want) {
  if (!audio_ || !plannedSilence_.ready()) return 0;
  std::uint32_t frames = 0;
  for (;;) {
    SilenceFrames probe = plannedSilence_;
    probe.next(silentFrame_);
    const double frame = previewChunkSeconds(audioFormat_, static_cast<std::uint32_t>(silentFrame_.size()));
    if (frame <= 0.0 || audioSeconds_ + frame / 2 > want) break;
    plannedSilence_.next(silentFrame_);
    audioSeconds_ += frame;
    ++frames;
  }
  return frames;
}

std::uint32_t Timeline::wholeFrames(ChunkRef ref, const ChunkBody& body, TimelineStep& out) {
  const std::uint32_t length = body.declaredSize;
  if (audioFrames_ == nullptr) return length;
  // Where its first frame begins: where the frame the chunk before it
  // began ends, or after a loss the first frame that reads.
  const bool goesOn = haveNextFrame_ && !soundLost_;
  const std::uint32_t from = goesOn ? nextFrame_ : firstFrameStart(*audioFrames_, body.data, length);
  haveNextFrame_ = false;
  if (from >= length) {
    // All of it inside the frame the chunk before began, or no frame.
    if (!goesOn || !frameEndsInSound(ref, from - length)) return 0;
    nextFrame_ = from - length;
    haveNextFrame_ = true;
    return length;
  }
  const FrameEdges edges = frameEdges(*audioFrames_, body.data, length, from);
  std::uint32_t owed = edges.owed;
  if (edges.cutHeader > 0) {
    // Its last frame's header goes on in the next sound chunk.
    ChunkBody next;
    ChunkRef nextRef = ref;
    owed = nextSound(nextRef, next) ? owedAfterCutHeader(*audioFrames_, body.data + edges.wholeEnd, edges.cutHeader,
                                                     next.data, readable(next))
                                : 0;
  }
  std::uint32_t end = length;
  if ((edges.owed > 0 || edges.cutHeader > 0) && (owed == 0 || !frameEndsInSound(ref, owed))) {
    // Its last frame's head alone: no sound goes on with it.
    end = edges.wholeEnd;
  } else if (owed > 0 || edges.wholeEnd == length) {
    nextFrame_ = owed;
    haveNextFrame_ = true;
  }
  // The rest of the frame the chunk before began goes with it.
  const std::uint32_t start = goesOn ? 0 : from;
  if (end <= start) return 0;
  out.keptFrom = start;
  out.keptBytes = end == length ? 0 : end;
  return end - out.keptFrom;
}

bool Timeline::nextSound(ChunkRef& ref, ChunkBody& next) const {
  ChunkWalk walk(scanner_, ref - 4, ChunkWalk::Order::BySize);
  if (!walk.next()) return false;
  for (std::uint32_t looked = 0; looked < kTimelineLookahead && walk.next(); ++looked) {
    ChunkBody body = walk.read();
    // A false tag is passed over as the copy passes it; a hole ends the
    // sound.
    if (!body.sizeFits && !cutByHole(body)) continue;
    if (!body.sizeFits) return false;
    if (walk.kind() != ChunkKind::Audio) continue;
    const std::uint32_t length = readable(body);
    if (length == 0 || (audioZeroRunsTold_ && holdsLongZeroRun(body.data, length))) return false;
    next = std::move(body);
    ref = walk.ref();
    return true;
  }
  return false;
}

bool Timeline::frameEndsInSound(ChunkRef ref, std::uint32_t owed) const {
  for (;;) {
    ChunkBody next;
    if (!nextSound(ref, next)) return false;
    const std::uint32_t length = readable(next);
    if (owed < length) return continuesFrame(*audioFrames_, next.data, length, owed);
    owed -= length;
    if (owed == 0) return true;
  }
}

void Timeline::keepBeforeDamagedTail(const ChunkBody& body, CopyCount count, bool chainAfter, TimelineStep& out,
                                     KeepStep& step) const {
  if (syntax_ == nullptr || syntax_->beforeUnreferencedTail == nullptr) return;
  // A damage inside the last picture of a packed chunk, which nothing
  // refers to: the pictures before it are written alone.
  const std::uint32_t length = readable(body);
  const std::size_t before = syntax_->beforeUnreferencedTail(body.data, length);
  if (before > 0 && firstLongZeroRun(body.data, length) >= before) {
    out.keptBytes = static_cast<std::uint32_t>(before);
    step.append = true;
    step.count = count;
    step.chain = chainAfter;
  }
}

bool Timeline::wholeBeforeHole(const ChunkBody& body) const {
  if (body.sizeFits || !cutByHole(body) || body.data == nullptr || body.declaredSize == 0) return false;
  // The hole took the next chunk's tag. It began at the chunk's end when
  // the chunk's last byte is none of its zeros (a picture ends on a stop
  // bit), and nothing inside the chunk is a run of them.
  return body.data[body.declaredSize - 1] != 0 &&
         (!videoZeroRunsTold_ || !holdsLongZeroRun(body.data, body.declaredSize));
}

TimelineStep Timeline::judge(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, bool sound,
                             bool chainBefore, KeepStep& step) {
  TimelineStep out;
  if (!body.sizeFits && !cutByHole(body)) return out;
  // A picture whose own bytes the hole after it spared is kept; the chain
  // after it then holds as far as the hole took no picture it needs.
  const bool wholeBefore = isVideoChunk(kind) && !sound && wholeBeforeHole(body);
  if (wholeBefore) {
    sound = true;
    if (!step.append) step = keepStep(kind, true, chainBefore, audio_);
  }
  if (isVideoChunk(kind)) {
    if (sound) {
      soundVideoBytes_ += fileBytes(body.declaredSize);
      ++soundVideoChunks_;
      if (leastVideoBytes_ == 0 || fileBytes(body.declaredSize) < leastVideoBytes_) {
        leastVideoBytes_ = fileBytes(body.declaredSize);
      }
      learnLayer(body);
      learnPictureShares(kind, body);
    }
    videoTiming(body);
    followFrameNumbers(kind, body);
    pictureOrder_.feed(parameterSets_, body.data, readable(body), videoFrames_);
    ++videoFrames_;
  } else if (kind == ChunkKind::Audio) {
    if (sound) {
      soundAudioBytes_ += fileBytes(body.declaredSize);
      clock_.feed(body.data, body.declaredSize);
    } else {
      clock_.lose();
    }
    // Only the whole frames of a framed stream whose frames a loss cut.
    const std::uint32_t written = sound && audio_ && body.data != nullptr ? wholeFrames(ref, body, out) : 0;
    if (sound && audio_ && body.data != nullptr && written == 0) {
      step.append = false;
      step.count = CopyCount::AudioSkipped;
      soundLost_ = true;
    } else if (sound && audio_ && body.data != nullptr) {
      if (!step.append) {
        step.append = true;
        step.count = CopyCount::AudioWritten;
      }
      plannedSilence_.learn(body.data, body.declaredSize);
      silence_.learn(body.data, body.declaredSize);
      // Its own first bytes, a frame a loss cut, are left out: their time
      // comes before it.
      const double skipped =
          audioFormat_.bytesPerSecond > 0 ? static_cast<double>(out.keptFrom) / audioFormat_.bytesPerSecond : 0.0;
      if (soundLost_ && offsetCount_ > 0) {
        // The first sound after a hole: silence puts it where this file's
        // interleave puts sound beside the picture.
        out.silenceBefore = silence(static_cast<double>(videoFrames_) * frameSeconds_ + interleaveOffset() + skipped);
      } else {
        // The first sound after a lost head starts where the head's
        // estimate puts it.
        if (offsetCount_ == 0) out.silenceBefore = silence(leadAudio_ + skipped);
        if (!soundLost_) {
          const double offset = audioSeconds_ - static_cast<double>(videoFrames_) * frameSeconds_;
          if (offsetCount_ == 0) {
            firstOffset_ = offset;
          } else {
            offsetSum_ += offset;
          }
          ++offsetCount_;
        }
      }
      soundLost_ = false;
      audioSeconds_ += previewChunkSeconds(audioFormat_, written);
    } else if (!sound) {
      // Its sound is lost with it: silence takes its place.
      soundLost_ = true;
    }
  } else {
    return out;
  }
  lastHoleStamped_ = false;
  // A picture the hole left whole but for its tag, which the walk passes
  // over: written after the hole's frames when the chain holds to it.
  const std::uint32_t tagless = body.sizeFits || !chainBefore ? 0 : taglessPicture(body);
  const std::uint8_t* found = tagless != 0 ? body.data + tagless + kChunkHeaderSize : nullptr;
  const std::uint32_t foundBytes = tagless != 0 ? body.span - tagless - kChunkHeaderSize : 0;
  if (!body.sizeFits) {
    out.lostFrames = holeFrames(kind, ref, nextRef, body, tagless);
    lost_ += out.lostFrames;
    dropped_ += out.lostFrames;
    videoFrames_ += out.lostFrames;
    soundLost_ = true;
    holeSinceReference_ = true;
    pictureOrder_.hole();
  }
  bool placedB = false;
  // Damage that took no picture any other refers to: the chain holds when
  // the damage stayed inside the chunk, or the time stamps tell that the
  // hole after it took no picture, or B-pictures only, or (H.264) no
  // reference picture.
  const bool holeTookNoReference =
      !body.sizeFits && (!sound || wholeBefore) &&
      (found != nullptr ? followsLatestReference(found, foundBytes)
                        : (lastHoleStamped_ && (out.lostFrames == 0 || onlyBPicturesLost(nextRef))) ||
                              noReferenceLost(nextRef));
  if (!sound && chainBefore && (body.sizeFits || holeTookNoReference)) {
    const std::uint32_t length = readable(body);
    const bool readsUnreferenced = kind == ChunkKind::DeltaFrame && syntax_ != nullptr &&
                                   syntax_->unreferenced != nullptr && length > 0 &&
                                   syntax_->unreferenced(body.data, length);
    // Damage that took the picture's own header: its place may still tell.
    placedB = kind == ChunkKind::DeltaFrame && body.sizeFits && !readsUnreferenced && resolution_ != 0 &&
                      syntax_ != nullptr && syntax_->unreferenced != nullptr && bPictureByPlace(nextRef);
    if (kind == ChunkKind::Audio || readsUnreferenced || placedB) {
      step.chain = true;
    } else if (kind == ChunkKind::DeltaFrame) {
      keepBeforeDamagedTail(body, CopyCount::DeltaWritten, true, out, step);
    }
  } else if (!sound && chainBefore && kind == ChunkKind::DeltaFrame && cutByHole(body)) {
    // The hole after it took a picture others refer to: what decodes of
    // this chunk is still written, and the chain ends after it.
    keepBeforeDamagedTail(body, CopyCount::DeltaWritten, false, out, step);
  }
  // A keyframe starts the chain whatever came before it.
  if (!sound && kind == ChunkKind::Keyframe && !step.append && (body.sizeFits || cutByHole(body))) {
    keepBeforeDamagedTail(body, CopyCount::KeyWritten, body.sizeFits || holeTookNoReference, out, step);
  }
  if (found != nullptr && step.chain) {
    out.found = found;
    out.foundBytes = foundBytes;
    ChunkBody picture;
    picture.data = found;
    picture.span = picture.declaredSize = foundBytes;
    picture.sizeFits = true;
    followFrameNumbers(ChunkKind::DeltaFrame, picture);
    pictureOrder_.feed(parameterSets_, found, foundBytes, videoFrames_);
    ++videoFrames_;
  } else if (found != nullptr) {
    // Not written: a dropped frame keeps its place.
    ++out.lostFrames;
    ++lost_;
    ++dropped_;
    ++videoFrames_;
  }
  if (isVideoChunk(kind)) {
    if (wholeBefore) step.chain = step.chain && holeTookNoReference;
    if (pictureClock_ && syntax_ != nullptr && syntax_->unreferenced != nullptr) referencesWritten(body, placedB, step);
    if (!step.append) {
      out.dropped = true;
      ++dropped_;
    }
  }
  return out;
}

TimelineStep Timeline::holeAfterOther(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, bool& chain) {
  TimelineStep out;
  if (body.sizeFits || !cutByHole(body)) return out;
  lastHoleStamped_ = false;
  out.lostFrames = holeFrames(ChunkKind::Boundary, ref, nextRef, body);
  lost_ += out.lostFrames;
  dropped_ += out.lostFrames;
  videoFrames_ += out.lostFrames;
  soundLost_ = true;
  holeSinceReference_ = true;
  pictureOrder_.hole();
  chain = chain && ((lastHoleStamped_ && (out.lostFrames == 0 || onlyBPicturesLost(nextRef))) ||
                    noReferenceLost(nextRef));
  return out;
}

bool Timeline::writeSilence(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten) {
  for (std::uint32_t i = 0; i < step.silenceBefore; ++i) {
    silence_.next(silentFrame_);
    const auto length = static_cast<std::uint32_t>(silentFrame_.size());
    if (!writer.appendChunk(silentFrame_.data(), length, ChunkKind::Audio)) return false;
    bytesWritten += fileBytes(length);
  }
  silent_ += step.silenceBefore;
  return true;
}

bool Timeline::writeDroppedFrames(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten) {
  const std::uint32_t frames = (step.dropped ? 1u : 0u) + step.lostFrames;
  for (std::uint32_t i = 0; i < frames; ++i) {
    if (!writer.appendChunk(nullptr, 0, ChunkKind::DeltaFrame)) return false;
    bytesWritten += kChunkHeaderSize;
  }
  return true;
}

bool Timeline::writeFoundPicture(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten) {
  if (step.found != nullptr) {
    if (!writer.appendChunk(step.found, step.foundBytes, ChunkKind::DeltaFrame)) return false;
    bytesWritten += fileBytes(step.foundBytes);
  }
  return true;
}

void Timeline::printReport() const {
  Report& report = runReport();
  report.tell(kDroppedFrames, {dropped_, lost_, holes_, stampedHoles_});
  if (lost_ > 0) {
    report.tell(kLostInHoles, {lost_, holes_, holes_ == 1 ? "hole" : "holes"});
    if (stampedHoles_ == holes_) {
      report.tell(kHolesStamped);
    } else if (stampedHoles_ == 0) {
      report.tell(kHolesEstimated);
    } else {
      report.tell(kHolesMixed, {stampedHoles_, holes_ - stampedHoles_});
    }
  }
  if (overcounted_ > 0) report.tell(kHolesOvercounted, {overcounted_, overcounted_ == 1 ? "hole" : "holes"});
  if (longHoles_ > 0) {
    report.tell(kHolesLong, {longHoles_, longHoles_ == 1 ? "hole" : "holes", longHoles_ == 1 ? "was" : "were"});
  }
  if (silent_ > 0) report.tell(kSilentFrames, {silent_});
  if (headSeconds_ > 0.0) report.tell(kLostHead, {headSeconds_});
  report.tell(kTimelineEnd);
}

