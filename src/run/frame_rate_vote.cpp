// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/frame_rate_vote.h"

#include <cstdio>

#include "common/codec_table.h"
#include "run/audio_clock_evidence.h"
#include "run/frame_rate_estimate.h"
#include "run/picture_timing_evidence.h"
#include "run/stream_form.h"
#include "source/chunk_walk.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kRateFromStream{"rate_from_stream", ReportTopic::FrameRate,
                                     "Framerate taken from the video stream: %f frames per second.\n", "fps how"};
constexpr ReportLine kRateFromAudio{"rate_from_audio", ReportTopic::FrameRate,
                                    "Framerate estimated from the audio: %f frames per second.\n",
                                    "fps how measured_fps"};

}  // namespace

namespace {

// The clock and picture headers of one sound video chunk, as the row's
// syntax reads them.
void readVideoTiming(const StreamSyntax& syntax, const ChunkBody& body, PictureTimingEvidence& video) {
  const std::uint8_t* payload = body.data;
  PictureClock clock;
  if (syntax.pictureClock(payload, body.declaredSize, clock)) video.layer(clock);
  PictureTime time;
  const bool read = video.resolution() != 0 &&
                    syntax.pictureTime(payload, body.declaredSize, video.resolution(), PictureInChunk::First, time);
  video.picture(read ? &time : nullptr);
}

// What the read-ahead looks for: the audio clock when audio was detected,
// the stream's own timing when the row's syntax times its pictures.
struct Evidence {
  explicit Evidence(const AudioFormat& format) : audio(format) {}
  bool useAudio = false;
  const StreamSyntax* videoSyntax = nullptr;  // set: the pictures' times are read
  AudioClockEvidence audio;
  PictureTimingEvidence video;
  std::uint32_t videoChunks = 0;
  bool enough() const {
    const bool videoDone = video.enough() || videoChunks >= kMaxTimingPictures;
    return (!useAudio || audio.enough()) && (videoSyntax == nullptr || videoDone);
  }
};

// The chunks from the start keyframe on, as the copy loop will meet them,
// until the evidence is enough, the read-ahead bound is reached or the
// movie data ends.
void readAhead(const ChunkScanner& scanner, ChunkRef startRef, Evidence& evidence) {
  std::uint64_t bytesRead = 0;
  std::uint32_t chunksRead = 0;
  ChunkWalk walk(scanner, startRef - 4, ChunkWalk::Order::BySize);
  while (bytesRead < kReadAheadBytes && chunksRead < kReadAheadChunks && !evidence.enough() && walk.next()) {
    const ChunkKind kind = walk.kind();
    if (kind == ChunkKind::Boundary) {
      ++chunksRead;
      continue;
    }
    const ChunkBody body = walk.read();
    bytesRead += kChunkHeaderSize + (body.data ? body.span : 0);
    ++chunksRead;
    if (!body.sizeFits) {
      if (evidence.useAudio) evidence.audio.damaged();
      if (evidence.videoSyntax != nullptr) evidence.video.damaged();
    } else if (isVideoChunk(kind)) {
      ++evidence.videoChunks;
      if (evidence.useAudio) evidence.audio.videoFrame();
      if (evidence.videoSyntax != nullptr) readVideoTiming(*evidence.videoSyntax, body, evidence.video);
    } else if (kind == ChunkKind::Audio && evidence.useAudio) {
      evidence.audio.audio(body.data, body.declaredSize);
    }
  }
}

// The fixed rate a keyframe states, from the first sound keyframe from the
// start keyframe on among a few; 0 when none states one.
double keyframeStatedRate(const CodecInfo& row, const PayloadForm& form, const ChunkScanner& scanner,
                          ChunkRef startRef) {
  // The first search starts at the start keyframe's own tag.
  std::uint64_t position = startRef - 5;
  for (std::uint32_t tried = 0; tried < kStatedRateKeyframes; ++tried) {
    const ChunkRef keyframe = scanner.findNextKeyframe(position + 1);
    if (keyframe == kNotFound) break;
    position = keyframe;
    ChunkKind nextKind = ChunkKind::None;
    const ChunkBody body = scanner.readChunk(keyframe, scanner.findNextByTag(keyframe + 1, nextKind));
    if (!body.sizeFits) continue;
    // Read as a decoder takes it: an AVC1 keyframe with the header's SPS.
    const std::vector<std::uint8_t> decodable = decodableKeyframe(row, form, body.data, body.declaredSize);
    return decodable.empty() ? row.syntax->statedFrameRate(body.data, body.declaredSize)
                             : row.syntax->statedFrameRate(decodable.data(), decodable.size());
  }
  return 0.0;
}

}  // namespace

std::optional<double> runFrameRateVote(const RunPlan& plan, const ChunkScanner& scanner, ChunkRef startRef) {
  const CodecInfo* row = findCodec(plan.codec);
  if (row != nullptr && row->syntax != nullptr && row->syntax->statedFrameRate != nullptr) {
    const double rate = keyframeStatedRate(*row, plan.videoForm, scanner, startRef);
    if (plausibleFrameRate(rate)) {
      runReport().tell(kRateFromStream, {rate, "video stream"});
      return rate;
    }
  }
  Evidence evidence(plan.audio);
  evidence.useAudio = plan.withAudio();
  if (row != nullptr && row->syntax != nullptr && row->syntax->pictureClock != nullptr &&
      row->syntax->pictureTime != nullptr) {
    evidence.videoSyntax = row->syntax;
  }
  if (!evidence.useAudio && evidence.videoSyntax == nullptr) return std::nullopt;
  readAhead(scanner, startRef, evidence);

  const double stated = evidence.videoSyntax != nullptr ? evidence.video.framesPerSecond(plan.width, plan.height) : 0.0;
  if (plausibleFrameRate(stated)) {
    runReport().tell(kRateFromStream, {stated, "video stream"});
    return stated;
  }
  const double measured = evidence.useAudio ? evidence.audio.framesPerSecond() : 0.0;
  if (!plausibleFrameRate(measured)) return std::nullopt;
  const double snapped = snapToCommonRate(measured);
  runReport().tell(kRateFromAudio, {snapped, "audio", measured});
  return snapped;
}
