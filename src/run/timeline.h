// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping the timeline (-l): the preview keeps every frame's place. A video
// frame the keep rule leaves out is written as a dropped frame (an empty
// chunk, no keyframe flag), which players show as the picture before it;
// frames lost in a hole of the file (no tag left) are counted and written
// as dropped frames too. With sound, every sound audio chunk is kept, and
// the sound a hole took is filled with silence of the stream's own format.
//
// A hole's frames are counted from its size: the sound's share of its bytes
// at the rate the audio clock measures, the picture's at the mean bytes of a
// video chunk, and without sound at the mean bytes per frame of all chunks.
// For MPEG-4 the count is then set by the picture time stamps on both sides
// of the hole: they fix it exactly up to whole turns of the layer's clock
// (a second, in ticks of whole frames), and the estimate picks the turn.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_clock.h"
#include "audio/silence_frames.h"
#include "run/keep_rule.h"
#include "run/run_plan.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "writer/avi_writer.h"

// What the preview gets for one chunk beyond the keep rule's verdict.
struct TimelineStep {
  // Silent audio frames before the chunk: the sound a hole before it took.
  std::vector<std::vector<std::uint8_t>> silenceBefore;
  bool dropped = false;            // an empty video chunk in the chunk's place
  std::uint32_t lostFrames = 0;    // then as many dropped frames for a hole after it
  // Then silent audio frames (for a lost head).
  std::vector<std::vector<std::uint8_t>> silenceAfter;
};

// Chunks looked through past a hole for the picture time stamp after it.
constexpr std::uint32_t kTimelineLookahead = 64;
// Fewer bytes than this between a chunk's declared end and the next tag are
// no hole: an index entry is this long, tag to tag.
constexpr std::uint32_t kTimelineLeastHole = 16;
// Chunks read ahead to learn the stream before a lost head is counted.
constexpr std::uint32_t kTimelineLeadChunks = 256;
// The header a lost head most likely held, in bytes: what comes before the
// first tag past it, less this, was stream data.
constexpr std::uint32_t kTimelineHeadGuess = 8192;
// Audio counted before its clock's byte rate is believed, in seconds.
constexpr double kTimelineAudioSeconds = 1.0;

class Timeline {
 public:
  Timeline(const RunPlan& plan, const ChunkScanner& scanner);

  // Where the copy begins: from the first keyframe asked for (`startRef`)
  // on, or, when that is the stream's first keyframe, from the movie
  // data's first chunk on, so that what comes before the keyframe keeps its
  // place too. `lead` gets the frames and silence a lost head took.
  ChunkRef start(const RunPlan& plan, const InputFile& input, ChunkRef startRef, TimelineStep& lead);
  // The chunk at `ref` (the next tag's at `nextRef`) as the keep rule
  // judged it; a sound audio chunk is kept from here on (`step` says so).
  TimelineStep judge(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body, KeepStep& step);
  // Write what `step` adds before and after the chunk; false when a write
  // failed.
  bool writeBefore(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten);
  bool write(AviWriter& writer, const TimelineStep& step, std::uint64_t& bytesWritten);

  std::uint32_t droppedFrames() const { return dropped_; }
  // The report's closing line.
  void printReport() const;

 private:
  void videoTiming(const ChunkBody& body, bool sound);
  std::uint32_t holeFrames(ChunkRef ref, ChunkRef nextRef, const ChunkBody& body);
  std::uint32_t countFrames(double bytes, double perFrame, bool havePrevious, std::uint32_t previous,
                            ChunkRef after);
  bool nextPictureIncrement(ChunkRef from, std::uint32_t& increment) const;
  // Silent frames that bring the sound to `ahead` of the picture; their
  // time is counted at once.
  std::vector<std::vector<std::uint8_t>> silence(double ahead);

  const ChunkScanner& scanner_;
  double frameSeconds_ = 0.0;
  bool audio_ = false;
  AudioFormat audioFormat_;
  AudioClock clock_;
  SilenceFrames silence_;

  // The picture time stamps: the layer's clock and the last frame's tick.
  bool pictureClock_ = false;
  std::uint32_t resolution_ = 0;
  std::uint32_t tick_ = 0;       // ticks per frame
  bool haveIncrement_ = false;
  std::uint32_t increment_ = 0;  // of the last video frame in the preview

  std::uint64_t videoFrames_ = 0;   // in the preview, dropped ones included
  double audioSeconds_ = 0.0;       // the preview's audio, by its stream clock
  double offsetSum_ = 0.0;          // audio ahead of video at sound audio chunks
  std::uint64_t offsetCount_ = 0;
  bool soundLost_ = false;          // a hole came since the last sound audio chunk
  std::uint64_t soundVideoBytes_ = 0, soundVideoChunks_ = 0;
  std::uint64_t soundAudioBytes_ = 0;

  std::uint32_t dropped_ = 0;
  std::uint32_t lost_ = 0;
  std::uint32_t holes_ = 0, stampedHoles_ = 0;
  std::uint32_t silent_ = 0;
};
