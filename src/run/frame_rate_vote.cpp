#include "run/frame_rate_vote.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/mpeg_audio_clock.h"
#include "run/frame_rate_estimate.h"
#include "source/input_file.h"

namespace {

// Video frames against the time the audio frames between them play.
class AudioClockEvidence {
 public:
  void videoFrame() {
    points_.push_back({frames_, clock_.seconds(), stretch_});
    ++frames_;
  }
  void audio(const std::uint8_t* data, std::uint32_t length) { clock_.feed(data, length); }
  // A damaged chunk: what follows is a new stretch.
  void damaged() {
    clock_.lose();
    ++stretch_;
  }
  bool enough() const { return clock_.seconds() >= kClockTargetSeconds && frames_ >= kClockMinFrames; }

  // The rate the audio clock gives, or 0 when it is not to be trusted.
  double framesPerSecond() const {
    if (clock_.seconds() < kClockMinSeconds || frames_ < kClockMinFrames) return 0.0;
    const std::size_t half = points_.size() / 2;
    const double whole = secondsPerFrame(points_, 0, points_.size());
    const double first = secondsPerFrame(points_, 0, half);
    const double second = secondsPerFrame(points_, half, points_.size());
    if (whole <= 0.0 || first <= 0.0 || second <= 0.0) return 0.0;
    if (std::fabs(first / second - 1.0) > kHalvesAgreement) return 0.0;
    return 1.0 / whole;
  }

 private:
  MpegAudioClock clock_;
  std::vector<ClockPoint> points_;
  std::uint32_t frames_ = 0;
  std::uint32_t stretch_ = 0;
};

bool isVideo(ChunkKind kind) { return kind == ChunkKind::Keyframe || kind == ChunkKind::DeltaFrame; }

// The chunks from the start keyframe on, as the copy loop will meet them,
// until the evidence is enough, the read-ahead bound is reached or the
// movie data ends.
void readAhead(const ChunkScanner& scanner, ChunkRef startRef, AudioClockEvidence& audio) {
  std::uint64_t bytesRead = 0;
  ChunkKind kind = ChunkKind::Keyframe;
  ChunkRef current = scanner.findNextChunk(startRef - 4, kind);
  while (current != kNotFound && bytesRead < kReadAheadBytes && !audio.enough()) {
    ChunkKind nextKind = kind;
    const ChunkRef next = scanner.findNextChunk(current + 1, nextKind);
    const ChunkBody body = scanner.readChunk(current, next);
    if (body.data) bytesRead += body.span;
    if (!body.sizeFits) {
      audio.damaged();
    } else if (isVideo(kind)) {
      audio.videoFrame();
    } else if (kind == ChunkKind::Audio) {
      audio.audio(body.data, body.declaredSize);
    }
    if (next == kNotFound || nextKind == ChunkKind::IndexReached) break;
    current = next;
    kind = nextKind;
  }
}

}  // namespace

void runFrameRateVote(RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef) {
  if (!settings.audioDetected) return;
  AudioClockEvidence audio;
  readAhead(scanner, startRef, audio);
  const double measured = audio.framesPerSecond();
  if (!plausibleFrameRate(measured)) return;
  settings.frameRate = snapToCommonRate(measured);
  std::printf("Framerate estimated from the audio: %f frames per second.\n", settings.frameRate);
}
