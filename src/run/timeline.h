// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping the timeline (-l): the preview keeps every frame's place. A video
// frame the keep rule leaves out is written as a dropped frame (an empty
// chunk, no keyframe flag), which players show as the picture before it;
// frames lost in a hole of the file (no tag left) are counted and written
// as dropped frames too. With sound, every sound audio chunk is kept, and
// the sound a hole took is filled with silence of the stream's own format,
// written frame by frame as it is made.
//
// A hole's frames are counted from its size: the sound's share of its bytes
// at the rate the audio clock measures, the picture's at the mean bytes of a
// video chunk, and without sound at the mean bytes per frame of all chunks.
// Where the row's stream syntax times its pictures (MPEG-4 Visual), the
// count is then set by the picture time stamps on both sides of the hole: each picture's place in the file is its time stamp less a
// phase the pictures before the hole show (B-pictures alone where there are
// any, since the others are shown out of their order); that fixes the count
// up to whole seconds of the layer's clock, and the estimate picks the
// second. H.264 holes are counted by the pictures' order counts where the
// pictures around them tell, and otherwise by frame_num (the reference
// pictures exactly, the others from the bytes they leave: hole_pictures.h).
// A count the hole's bytes cannot hold at the stream's smallest
// frame is not believed, and no hole is filled with more than an hour.
//
// A lost head is not filled: the preview starts at the first chunk after
// it, both streams from there, and the report says how long the head was,
// estimated from its size.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_clock.h"
#include "audio/silence_frames.h"
#include "run/hole_pictures.h"
#include "run/keep_rule.h"
#include "run/picture_order_count.h"
#include "run/run_plan.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "writer/avi_writer.h"

// What the preview gets for one chunk beyond the keep rule's verdict.
struct TimelineStep {
  // Silent audio frames before the chunk: the sound a hole before it took.
  std::uint32_t silenceBefore = 0;
  bool dropped = false;            // an empty video chunk in the chunk's place
  // When not 0, only the chunk's first bytes are written: what is left of
  // it when its damage lies in a picture no other refers to.
  std::uint32_t keptBytes = 0;
  // The bytes at the chunk's head left out: the rest of a sound frame whose
  // head a loss took.
  std::uint32_t keptFrom = 0;
  std::uint32_t lostFrames = 0;    // then as many dropped frames for a hole after it
  // Then, when not null, a picture found whole in the hole's bytes, its tag
  // lost: its payload (within the chunk's bytes) and its length.
  const std::uint8_t* found = nullptr;
  std::uint32_t foundBytes = 0;
};

// Chunks looked through past a hole for the picture time stamp after it.
constexpr std::uint32_t kTimelineLookahead = 64;
// Fewer bytes than this between a chunk's declared end and the next tag are
// no hole: an index entry is this long, tag to tag.
constexpr std::uint32_t kTimelineLeastHole = 16;
// Chunks read ahead to learn the stream before a lost head is estimated.
constexpr std::uint32_t kTimelineLeadChunks = 256;
// The header a lost head most likely held, in bytes: what comes before the
// first tag past it, less this, was stream data.
constexpr std::uint32_t kTimelineHeadGuess = 8192;
// Audio counted before its clock's byte rate is believed, in seconds.
constexpr double kTimelineAudioSeconds = 1.0;
// H.264 order counts are not believed past this many times the estimate
// from the hole's size (plus one frame).
constexpr double kTimelineOrderSlack = 2.0;
// Reference pictures read, none of them followed by a picture no other
// refers to, after which a stream is taken to have no such pictures.
constexpr std::uint32_t kTimelineRunsLearnt = 16;
// The most a hole is filled with, in seconds: more is an estimate gone
// wrong or a file of which too little is left to be worth the wait.
constexpr double kTimelineLongestHole = 3600.0;

class Timeline {
 public:
  Timeline(const RunPlan& plan, const ChunkScanner& scanner);

  // Where the copy begins: from the first keyframe asked for (`startRef`)
  // on, or, when that is the stream's first keyframe, from the movie
  // data's first chunk on, so that what comes before the keyframe keeps its
  // place too. A lost head before that chunk is only estimated; `lead`
  // gets the dropped frames that put its first sound beside its picture.
  ChunkRef start(const RunPlan& plan, const InputFile& input, ChunkRef startRef, TimelineStep& lead);
  // The chunk at `ref` (the next tag's at `nextRef`) as the keep rule
  // judged it, `sound` when it fits and nothing inside it was lost, the
  // chain before it being `chainBefore`. `step` may change: a sound audio
  // chunk is kept from here on, and a damaged chunk that no picture refers
  // to (sound, a B-picture, an H.264 picture of nal_ref_idc 0) leaves the
  // chain as it was when no picture was lost with it.
  TimelineStep judge(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, bool sound,
                     bool chainBefore, KeepStep& step);
  // A chunk of no stream of the preview at `ref`: a hole after it took
  // frames of the preview's streams all the same. Their dropped frames;
  // `chain` ends unless the hole is shown to have taken no picture others
  // refer to.
  TimelineStep holeAfterOther(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, bool& chain);
  // Write what `step` adds around the chunk, each false when a write
  // failed: the silence before it; the dropped frames in its place and for
  // the hole after it; the picture found whole in that hole.
  bool writeSilence(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten);
  bool writeDroppedFrames(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten);
  bool writeFoundPicture(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten);

  std::uint32_t droppedFrames() const { return dropped_; }
  // The report's closing line.
  void printReport() const;

 private:
  // A video chunk cut short by a hole that began right at its end: its own
  // bytes are whole.
  bool wholeBeforeHole(const ChunkBody& body) const;
  void learnLayer(const ChunkBody& body);
  // The time of a chunk's `which` picture on the clock learnt; false
  // without one.
  bool pictureTime(const std::uint8_t* payload, std::uint32_t length, PictureInChunk which, PictureTime& time) const;
  void videoTiming(const ChunkBody& body);
  // Leaves out a B-picture that refers to a picture the preview lacks.
  // `bPicture`: the chunk is known to be a B-picture by its place.
  void referencesWritten(const ChunkBody& body, bool bPicture, KeepStep& step);
  // Whether the first reference picture past a hole (from `from`) is the
  // one that follows the latest before it: the hole took B-pictures only.
  bool onlyBPicturesLost(ChunkRef from) const;
  // H.264: whether the first picture past a hole (from `from`) counts its
  // frame_num one past the latest reference picture's, so that the hole
  // took no reference picture.
  bool noReferenceLost(ChunkRef from) const;
  // Whether a picture's frame_num is one past the latest reference's.
  bool followsLatestReference(const std::uint8_t* payload, std::uint32_t length) const;
  // H.264: a picture whose tag the hole after `body` took, the rest of it
  // whole: its size field ends it at the next tag, its payload reads as a
  // predicted picture and holds no long zero run. Its header's place in
  // `body`, 0 for none.
  std::uint32_t taglessPicture(const ChunkBody& body) const;
  void followFrameNumbers(ChunkKind kind, const ChunkBody& body);
  // The mean sizes of a sound video chunk's kind of picture.
  void learnPictureShares(ChunkKind kind, const ChunkBody& body);
  // H.264: the first picture after a hole (from `after`) reads its
  // frame_num; what it tells of the hole of `bytes` (`estimate` frames by
  // its size, the sound's share of a frame `sound`), and that frame_num.
  // False when nothing after the hole tells, or the reference pictures it
  // tells do not fit the bytes.
  bool referencesLost(ChunkRef after, double bytes, double estimate, double sound, HoleReferences& hole,
                      std::uint32_t& frameNumAfter, std::uint32_t& modulus) const;
  // Writes only what comes before a damaged B-picture packed last in the
  // chunk, when that is where its damage lies; the chain after it is then
  // `chainAfter`.
  void keepBeforeDamagedTail(const ChunkBody& body, CopyCount count, bool chainAfter, TimelineStep& out,
                             KeepStep& step) const;
  // `holeEnd`: where the hole ends in the chunk's bytes, 0 at the next tag.
  std::uint32_t holeFrames(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body,
                           std::uint32_t holeEnd = 0);
  // `byFrameNumbers`: the picture at `after` is the first after the hole.
  std::uint32_t countFrames(double bytes, double perFrame, ChunkRef after, ChunkKind kind, const ChunkBody& body,
                            bool byFrameNumbers);
  // A hole that took B-pictures only, counted by the reference pictures'
  // time stamps on both sides: false when the next reference picture is not
  // the one after the latest, or the count does not add up.
  // Whether a damaged chunk whose own bytes no longer tell its picture
  // (before `nextRef`) can only have been a B-picture: the pictures after it
  // up to the next reference picture are B-pictures, that one follows the
  // latest by one step, and with it the B-pictures between them are as
  // many as the step leaves room for.
  bool bPictureByPlace(ChunkRef nextRef) const;
  bool countFromReferences(ChunkRef after, ChunkKind kind, const ChunkBody& body, std::uint64_t& frames) const;
  // The first picture after a hole that shows the phase: its time stamp and
  // how many video chunks after the hole come before it.
  bool nextPhasePicture(ChunkRef from, std::uint32_t& increment, std::uint32_t& chunksBefore) const;
  // A sound audio chunk of a framed stream: its whole frames, from the
  // first one that begins in it, and its last frame's head only when the
  // next sound chunk goes on with it; sets `out`'s kept bytes. The bytes
  // written, 0 for none.
  std::uint32_t wholeFrames(ChunkRef ref, const ChunkBody& body, TimelineStep& out);
  // The sound audio chunk after the one at `ref` (which is set to it),
  // when no hole comes between them; its bytes are valid until the input
  // is read again.
  bool nextSound(ChunkRef& ref, ChunkBody& next) const;
  // Whether the sound audio chunks after the one at `ref` go on with a
  // frame that needs `owed` more bytes, up to its end, with no hole.
  bool frameEndsInSound(ChunkRef ref, std::uint32_t owed) const;
  // Where sound sits beside the picture in this file's interleave, in
  // seconds ahead of it.
  double interleaveOffset() const;
  // Silent frames that bring the sound to `want` seconds; their time is
  // counted at once.
  std::uint32_t silence(double want);

  const ChunkScanner& scanner_;
  const StreamSyntax* syntax_ = nullptr;
  PictureOrderCount pictureOrder_{nullptr};  // H.264's places after a hole
  double frameSeconds_ = 0.0;
  bool audio_ = false;
  AudioFormat audioFormat_;
  AudioClock clock_;
  // Silence is planned at the chunk that needs it and made when written:
  // two makers of the same frames, each stepped once per frame.
  SilenceFrames plannedSilence_;
  SilenceFrames silence_;
  std::vector<std::uint8_t> silentFrame_;
  // A framed stream's frames, and whether a long zero run in its chunks
  // tells damage; where the next sound chunk's first frame begins, when
  // the latest one's last frame goes on into it.
  const FramedAudioSyntax* audioFrames_ = nullptr;
  bool audioZeroRunsTold_ = false;
  bool videoZeroRunsTold_ = false;  // likewise in the picture's chunks
  bool haveNextFrame_ = false;
  std::uint32_t nextFrame_ = 0;

  // The picture time stamps: the layer's clock, and the phase of the
  // pictures that show it (time stamp less place in the preview, in ticks
  // modulo the resolution).
  bool pictureClock_ = false;
  std::uint32_t resolution_ = 0;
  std::uint32_t tick_ = 0;       // ticks per frame
  bool bPictures_ = false;       // the stream has B-pictures: only they show the phase
  bool havePhase_ = false;
  std::uint32_t phase_ = 0;

  std::uint64_t videoFrames_ = 0;   // in the preview, dropped ones included
  double audioSeconds_ = 0.0;       // the preview's audio, by its stream clock
  // Audio ahead of video at sound audio chunks: at the first, and the sum
  // at the others.
  double firstOffset_ = 0.0, offsetSum_ = 0.0;
  std::uint64_t offsetCount_ = 0;
  bool soundLost_ = false;          // a hole came since the last sound audio chunk
  std::uint64_t soundVideoBytes_ = 0, soundVideoChunks_ = 0;
  std::uint64_t soundAudioBytes_ = 0;
  std::uint64_t leastVideoBytes_ = 0;  // the smallest sound video chunk, in the file

  std::uint32_t dropped_ = 0;
  std::uint32_t lost_ = 0;
  std::uint32_t holes_ = 0, stampedHoles_ = 0;
  bool lastHoleStamped_ = false;   // the latest hole was counted from the time stamps
  // Whether the two latest reference pictures (MPEG-4's I or P) went into
  // the preview: a B-picture needs both.
  bool lastReferenceWritten_ = false, earlierReferenceWritten_ = false;
  // The time stamp of the latest reference picture read, and the ticks
  // between it and the one before when no hole came between them.
  bool haveReference_ = false, holeSinceReference_ = false;
  std::uint32_t referenceIncrement_ = 0;
  bool haveReferenceStep_ = false;
  std::uint32_t referenceStep_ = 0;
  std::uint32_t bSinceReference_ = 0;  // B-pictures read since the latest reference picture
  // H.264's frame_num: the parameter sets to read it by, and the latest
  // reference picture's.
  std::vector<std::uint8_t> parameterSets_;
  bool haveReferenceFrameNum_ = false;
  std::uint32_t referenceFrameNum_ = 0;
  // The latest reference picture's frame_num as the holes since it were
  // counted: the pictures a hole took are read on from there.
  bool haveCountedFrameNum_ = false;
  std::uint32_t countedFrameNum_ = 0;
  // Since the latest reference picture read: the gaps between reference
  // pictures (one more than those the holes took), the pictures of no
  // reference read, and those the holes were counted to take.
  std::uint32_t gapsSinceReference_ = 1;
  std::uint32_t unreferencedSinceReference_ = 0, unreferencedCounted_ = 0;
  // Consecutive pictures of no reference, read with no hole between: now,
  // and the longest run; the reference pictures read.
  std::uint32_t unreferencedRun_ = 0, longestUnreferencedRun_ = 0;
  std::uint32_t referencesRead_ = 0;
  // Sums and counts of the sound video chunks' bytes: reference pictures
  // (no refresh), pictures of no reference, refreshes.
  double referenceBytes_ = 0.0, unreferencedBytes_ = 0.0, refreshBytes_ = 0.0;
  std::uint64_t referenceChunks_ = 0, unreferencedChunks_ = 0, refreshChunks_ = 0;
  std::uint64_t leastReferenceBytes_ = 0, leastRefreshBytes_ = 0;  // the smallest of each
  std::uint32_t overcounted_ = 0;  // holes whose time stamps asked for more than their bytes hold
  std::uint32_t longHoles_ = 0;    // holes cut to the longest fill
  std::uint32_t silent_ = 0;
  double headSeconds_ = 0.0;       // a lost head's time, estimated
  double leadAudio_ = 0.0;         // where the first sound starts after a lost head
};
