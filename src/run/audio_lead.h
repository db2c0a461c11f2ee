// SPDX-License-Identifier: GPL-2.0-or-later
// The sound a file carries ahead of its picture (writers preload audio
// before the first video chunk, half a second and more) or behind it: where
// the preview's audio begins so that it plays in step with the preview's
// first frame. The AVI's own clock says where that is: a video chunk is one
// frame at the frame rate, an audio chunk lasts what the stream's
// description gives its bytes, both counted from the start of the movie
// list. Without a header that start is lost: the offset is then taken
// from the index after the movie data, which lists every chunk from that
// start, and without a usable index estimated from the end of the
// streams, which end together, when the file's end is whole. Either way
// the audio stream's own start (dwStart) went with the header.
#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "run/keep_rule.h"
#include "run/run_plan.h"
#include "source/avi_header.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"

// Audio chunks read past the start keyframe, at the most, when the sound
// there belongs before it.
constexpr std::uint32_t kLeadLookahead = 4096;

struct AudioLead {
  // The first audio chunk before the start keyframe that the preview keeps
  // (written ahead of the keyframe with the sound ones after it up to it);
  // kNotFound for none.
  ChunkRef from = kNotFound;
  // Audio chunks after the start keyframe that belong before it.
  std::uint32_t skipped = 0;
  // The file's sound at the keyframe's place ran this far ahead of its
  // picture (seconds; negative when behind).
  double ahead = 0.0;
  // The kept sound begins this long after the first frame (seconds): the
  // preview's audio start, since sound is kept in whole chunks.
  double delay = 0.0;
  bool indexed = false;    // without a header, from the index after the movie data
  bool estimated = false;  // without a header or a usable index, from the end of the streams
  bool unknown = false;    // without a header or a whole end: left as it lies
};

// The clock of a header's audio stream, and the clock a preview's audio
// stream is described with.
AudioChunkClock audioChunkClockOf(const AviAudioStream& stream);
AudioChunkClock audioChunkClockOf(const AudioFormat& format);
// How long an audio chunk of `bytes` plays by `clock`.
double audioChunkSeconds(const AudioChunkClock& clock, std::uint32_t bytes);

// The lead for a preview that starts at the keyframe `keyframe`.
AudioLead findAudioLead(const RunPlan& plan, const InputFile& input, const ChunkScanner& scanner, ChunkRef keyframe);

// The preview's audio stream starting `lead.delay` after its picture, in
// units of its own clock.
AudioFormat delayedAudio(const AudioFormat& format, const AudioLead& lead);

// Leaves out a sound audio chunk after the keyframe while the lead says it
// belongs before it.
void leaveOutEarlySound(AudioLead& lead, ChunkKind kind, bool sizeFits, KeepStep& step);

// The report's line on the lead, when there is one to say.
void printAudioLead(const AudioLead& lead);
