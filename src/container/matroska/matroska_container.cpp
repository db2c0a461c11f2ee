// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_container.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_frame.h"
#include "audio/stated_audio_format.h"
#include "common/fourcc.h"
#include "container/matroska/matroska_track_guess.h"
#include "container/mp4/es_descriptor.h"
#include "source/h264_length_prefix.h"

namespace {

constexpr double kNsPerSecond = 1e9;
// BITMAPINFOHEADER: biCompression's place, and the header's size.
constexpr std::size_t kBitmapCompressionOffset = 16;
constexpr std::size_t kBitmapInfoSize = 40;
// A unit larger than this is not read (no block is).
constexpr std::uint32_t kMaxUnitBytes = 64u << 20;
// Frames whose times state the rate when no DefaultDuration does.
constexpr std::size_t kRateFrames = 240;
// The audio format's bytes per second is averaged over this many frames.
constexpr std::size_t kByteRateFrames = 400;

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Only for rows whose refusal is not null, as the text is appended as it stands.
std::string refusalOf(const MatroskaCodecRow& row) {
  return std::string("Its ") + (row.kind == StreamKind::Video ? "video" : "audio") + " is " + row.name + ": " +
         row.refusal + ".";
}

}  // namespace

// Reads the structure of the whole input first, picks at most one video and one audio track, then
// has listUnits put their frames in a playable list. video_ and audio_ point into tracks_, so that
// vector must not be changed once the loop below has begun.
MatroskaContainer::MatroskaContainer(const InputFile& input) : input_(input), contents_(readMatroska(input)) {
  tracks_ = contents_.tracks;
  if (!contents_.facts.tracksRead) {
    tracks_ = guessTracks(input, contents_.frames);
    tracksGuessed_ = true;
  }
  for (const MatroskaTrack& track : tracks_) {
    const MatroskaCodecRow* row = findMatroskaCodec(track.codecId);
    // The first video track that is taken or refused with a message settles the matter; later
    // video tracks are passed over.
    if (track.type == kTrackTypeVideo && video_ == nullptr && facts_.videoRefusal.empty()) {
      facts_.videoFormat = track.codecId;
      if (row == nullptr) {
        facts_.videoRefusal = "Its video coding " + track.codecId + " is none that Kinotrail can preview.";
      } else if (row->refusal != nullptr) {
        facts_.videoRefusal = refusalOf(*row);
      } else if (row->matroskaOnly()) {
        takeMatroskaOnlyVideo(track, *row);
      } else {
        takeVideo(track, *row);
      }
    } else if (track.type == kTrackTypeAudio && audio_ == nullptr) {
      // Unlike video, a refused audio track does not end the search, so a later one can still be
      // taken.
      if (row == nullptr || row->refusal != nullptr) {
        if (facts_.audioRefusal.empty()) {
          facts_.audioRefusal = row == nullptr ? "The file's audio coding " + track.codecId +
                                                     " cannot be kept in a preview; going on without audio."
                                               : refusalOf(*row) + " Going on without audio.";
        }
      } else if (row->config == MatroskaConfig::XiphHeaders && track.codecPrivate.empty()) {
        facts_.audioRefusal = std::string("Its audio looks like ") + row->name +
                              ", whose header packets were in the lost track header (CodecPrivate) and cannot be "
                              "rebuilt; going on without audio.";
      } else if (row->matroskaOnly()) {
        // Kept for a Matroska preview; an AVI one goes on without it.
        facts_.audioRefusal = std::string("The file's audio is ") + row->name +
                              ", which an AVI preview cannot carry; going on without audio.";
        audio_ = &track;
        audioRow_ = row;
      } else {
        takeAudio(track, *row);
      }
    }
  }
  listUnits();
}

// Leaves facts_.codec alone and reads no CodecPrivate, which is where it differs from takeVideo.
void MatroskaContainer::takeMatroskaOnlyVideo(const MatroskaTrack& track, const MatroskaCodecRow& row) {
  // Header stripping is let through because unitAt puts the stripped bytes back; the other
  // algorithms would need a decompressor.
  if (track.compressed && track.compressionAlgorithm != kCompressionHeaderStripping) {
    facts_.videoRefusal = "Its video frames are compressed (ContentCompression), which Kinotrail does not undo.";
    return;
  }
  // Clamped before narrowing: a width of 70000 becomes 65535 rather than wrapping to 4464.
  facts_.width = static_cast<std::uint16_t>(std::min<std::uint64_t>(track.pixelWidth, UINT16_MAX));
  facts_.height = static_cast<std::uint16_t>(std::min<std::uint64_t>(track.pixelHeight, UINT16_MAX));
  // A duration of 40,000,000 ns gives 25 frames per second. With 0, listUnits works the rate out
  // from the frame times.
  if (track.defaultDurationNs != 0) facts_.frameRate = kNsPerSecond / static_cast<double>(track.defaultDurationNs);
  video_ = &track;
  videoRow_ = &row;
}

// Finds the codec's row in the table and fills in the video facts. video_ is set last, so a track
// given up on the way has none of its frames listed.
void MatroskaContainer::takeVideo(const MatroskaTrack& track, const MatroskaCodecRow& row) {
  if (track.compressed && track.compressionAlgorithm != kCompressionHeaderStripping) {
    facts_.videoRefusal = "Its video frames are compressed (ContentCompression), which Kinotrail does not undo.";
    return;
  }
  fourcc codec = row.codec;
  if (row.config == MatroskaConfig::BitmapInfo) {
    // The length check comes first, as it is what makes the four bytes at the compression offset
    // readable.
    const CodecInfo* named = track.codecPrivate.size() >= kBitmapInfoSize
                                 ? codecForHeaderCode(readLe32(&track.codecPrivate[kBitmapCompressionOffset]))
                                 : nullptr;
    if (named == nullptr) {
      facts_.videoRefusal = "Its video is in a Video for Windows coding that Kinotrail cannot preview.";
      return;
    }
    codec = named->code;
  }
  const CodecInfo* info = findCodec(codec);
  if (info == nullptr) return;
  facts_.codec = codec;
  facts_.width = static_cast<std::uint16_t>(std::min<std::uint64_t>(track.pixelWidth, UINT16_MAX));
  facts_.height = static_cast<std::uint16_t>(std::min<std::uint64_t>(track.pixelHeight, UINT16_MAX));
  if (track.defaultDurationNs != 0) facts_.frameRate = kNsPerSecond / static_cast<double>(track.defaultDurationNs);
  const StreamSyntax* syntax = info->syntax;
  if (row.config == MatroskaConfig::AvcRecord && syntax != nullptr && syntax->readFormatRecord != nullptr &&
      !track.codecPrivate.empty()) {
    PayloadForm form;
    // The form is stored only when the record reads. Otherwise videoForm keeps what it had, and
    // listUnits looks for parameter sets in the first keyframe if it has none.
    if (syntax->readFormatRecord(track.codecPrivate.data(), track.codecPrivate.size(), form)) facts_.videoForm = form;
  }
  if (row.config == MatroskaConfig::Mpeg4Headers) facts_.keyframeHeaders = track.codecPrivate;
  video_ = &track;
  videoRow_ = &row;
}

// Finds the track's first frame and an average over its early frames, then lets the row's config
// choose which of these states the format. audio_ is set only when a format results.
void MatroskaContainer::takeAudio(const MatroskaTrack& track, const MatroskaCodecRow& row) {
  if (track.compressed && track.compressionAlgorithm != kCompressionHeaderStripping) {
    facts_.audioRefusal = "The file's audio frames are compressed (ContentCompression); going on without audio.";
    return;
  }
  const auto rate = static_cast<std::uint32_t>(std::lround(track.samplingFrequency));
  const auto channels = static_cast<std::uint16_t>(std::min<std::uint64_t>(track.channels, UINT16_MAX));
  AudioFormat format;
  const MatroskaFrame* first = nullptr;
  std::uint64_t bytes = 0;
  std::size_t counted = 0;
  std::int64_t firstNs = 0, lastNs = 0;
  for (const MatroskaFrame& f : contents_.frames) {
    if (f.track != track.number) continue;
    if (first == nullptr) {
      first = &f;
      firstNs = f.timeNs;
    }
    // Size and time stop at the same frame, so that the bytes are divided by the stretch of time
    // they belong to.
    if (counted++ < kByteRateFrames) {
      bytes += f.size;
      lastNs = f.timeNs;
    }
  }
  // Without a frame there is nothing to carry, so the track is left untaken with no message.
  if (first == nullptr) return;
  switch (row.config) {
    case MatroskaConfig::AacConfig: {
      StatedAacConfig aac;
      const bool stated = readAacConfig(track.codecPrivate, aac);
      const double seconds = static_cast<double>(lastNs - firstNs) / kNsPerSecond;
      // A single frame, or times that do not advance, give no span to divide by; the rate is then
      // 0.
      const auto byteRate = seconds > 0.0 ? static_cast<std::uint32_t>(bytes / seconds) : 0;
      // What the AAC configuration states goes before the Audio element. A channel count of 0
      // there states none, so the element's count stands in.
      format = aacStatedFormat(track.codecPrivate, stated ? aac.sampleRate : rate,
                               stated && aac.channels != 0 ? aac.channels : channels, byteRate);
      break;
    }
    case MatroskaConfig::FirstFrame: {
      // The frame header may lie partly or wholly in the stripped bytes, so they go first. Any
      // other compression was turned away above.
      std::vector<std::uint8_t> head = track.compressed ? track.compressionSettings : std::vector<std::uint8_t>{};
      const ReadBlock block = input_.readAt(first->offset, std::min<std::uint32_t>(first->size, kMaxFrameHeaderSize * 8));
      head.insert(head.end(), block.bytes.get(), block.bytes.get() + block.count);
      format = firstFrameFormat(row.formatTag, head.data(), static_cast<std::uint32_t>(head.size()));
      break;
    }
    case MatroskaConfig::PcmLittle:
      format = pcmStatedFormat(channels, rate, static_cast<std::uint16_t>(track.bitDepth));
      break;
    default:
      break;
  }
  // Also reached by configs the switch does not handle, whose format was never filled in.
  if (!format.present()) {
    facts_.audioRefusal = std::string("The file's ") + row.name + " audio states no format a preview can keep; going on without audio.";
    return;
  }
  facts_.audio = format;
  audio_ = &track;
  audioRow_ = &row;
}

// Builds units_ in several passes whose order matters: loss markers and decode times first, then
// times for laced audio, then durations, which need those times. The counts, the frame rate and a
// look into the first keyframe follow. Frames of tracks not taken are left out.
void MatroskaContainer::listUnits() {
  std::vector<double> videoTimes;  // shown times, sorted: the decode times in order
  for (std::size_t i = 0; i < contents_.frames.size(); ++i) {
    const MatroskaFrame& f = contents_.frames[i];
    const bool video = video_ != nullptr && f.track == video_->number;
    const bool audio = audio_ != nullptr && f.track == audio_->number;
    if (!video && !audio) continue;
    if (video && f.timeKnown) videoTimes.push_back(static_cast<double>(f.timeNs) / kNsPerSecond);
    units_.push_back({i, video ? StreamKind::Video : StreamKind::Audio, false, 0.0, 0.0, f.timeKnown,
                      static_cast<double>(f.timeNs) / kNsPerSecond});
  }
  std::sort(videoTimes.begin(), videoTimes.end());
  // Decode times: the k-th video frame decodes at the k-th shown time (the
  // stream's order of decoding with its reordering undone), so that a gap
  // where frames were lost shows as a gap in decode times as well.
  std::size_t k = 0;
  bool holeBefore = false;
  std::vector<Unit> withLoss;
  withLoss.reserve(units_.size());
  // The list is rebuilt rather than inserted into. A hole met at an audio unit is remembered until
  // the next video unit, where a single lost entry stands for it however many frames are gone.
  for (const Unit& u : units_) {
    const MatroskaFrame& f = contents_.frames[u.frame];
    holeBefore = holeBefore || f.afterHole;
    Unit unit = u;
    if (u.kind == StreamKind::Video) {
      // The marker borrows the index of the frame after the hole. unitAt returns before reading
      // that frame, so its bytes are not delivered twice.
      if (holeBefore) withLoss.push_back({u.frame, StreamKind::Video, true, 0.0, 0.0});
      holeBefore = false;
      // Shown times 0, 0.12, 0.04, 0.08 in file order give decode times 0, 0.04, 0.08, 0.12. A
      // frame without a known time uses up none of them.
      if (f.timeKnown && k < videoTimes.size()) unit.decodeTime = videoTimes[k++];
    }
    withLoss.push_back(unit);
  }
  units_ = std::move(withLoss);
  timeLacedAudio();
  // Audio durations: to the next frame of the track.
  const Unit* later = nullptr;
  // Walks backwards so that the following audio unit is already at hand. The last unit, and one
  // whose neighbour is untimed or not later, keeps its duration of 0.
  for (auto u = units_.rbegin(); u != units_.rend(); ++u) {
    if (u->kind != StreamKind::Audio) continue;
    if (later != nullptr && later->timed && u->timed && later->time > u->time) u->duration = later->time - u->time;
    later = &*u;
  }
  // Loss markers are not counted, so the number covers frames that are really listed.
  facts_.videoUnitsStated = facts_.videoUnitsThere =
      static_cast<std::uint32_t>(std::count_if(units_.begin(), units_.end(), [](const Unit& u) {
        return u.kind == StreamKind::Video && !u.lost;
      }));
  facts_.audioUnitsStated = facts_.audioUnitsThere = static_cast<std::uint32_t>(
      std::count_if(units_.begin(), units_.end(), [](const Unit& u) { return u.kind == StreamKind::Audio; }));
  if (facts_.frameRate == 0.0 && videoTimes.size() > 1) {
    // n times enclose n - 1 intervals: 240 frames spanning 9.56 s give 239 / 9.56, which is 25 per
    // second.
    const std::size_t n = std::min(videoTimes.size(), kRateFrames);
    const double span = videoTimes[n - 1] - videoTimes[0];
    if (span > 0.0) facts_.frameRate = static_cast<double>(n - 1) / span;
  }
  if (video_ == nullptr) return;
  // Without a stated size, or with parameter sets lost with Tracks, the
  // first keyframe states what it carries.
  const CodecInfo* info = findCodec(facts_.codec);
  const StreamSyntax* syntax = info != nullptr ? info->syntax : nullptr;
  // Only the first keyframe that reads is examined: lost units and other frames are skipped, and
  // the body returns at its end.
  for (std::size_t i = 0; i < units_.size() && syntax != nullptr; ++i) {
    const MatroskaFrame& f = contents_.frames[units_[i].frame];
    if (units_[i].kind != StreamKind::Video || units_[i].lost || !f.keyframe) continue;
    // unitAt needs video_ for this, which the return above ensures, and it gives the payload with
    // stripped bytes restored.
    const ContainerUnit first = unitAt(i);
    if (first.lost) continue;
    std::vector<std::uint8_t> streamForm;
    // Refers to the converted bytes when the conversion succeeds and to the payload as stored
    // otherwise. Both live until the end of this pass.
    const std::vector<std::uint8_t>& bytes =
        syntax->toStreamForm != nullptr && syntax->toStreamForm(first.payload.data(), first.payload.size(), facts_.videoForm, streamForm)
            ? streamForm
            : first.payload;
    if (facts_.videoForm.parameterSets.empty() && syntax->lacksParameterSets != nullptr &&
        syntax->lacksParameterSets(bytes.data(), bytes.size())) {
      facts_.videoRefusal =
          "Its H.264 parameter sets were in the lost track header (CodecPrivate) and are not repeated in its "
          "frames.";
      // Together with the codec and the keyframe's index, this is what firstPictures and
      // takeParameterSets later work from. video_ stays set, so the units can still be read.
      parameterSetsLost_ = true;
      // The frames' NAL lengths are of the size x264 and every muxer write:
      // stated, so that no length reads as a start code.
      if (&bytes == &streamForm) facts_.videoForm.lengthSize = kNalLengthSize;
      lostSetsCodec_ = facts_.codec;
      firstKeyframe_ = i;
      // Cleared only after lostSetsCodec_ has saved it; takeParameterSets puts it back.
      facts_.codec = kCodecNull;
      return;
    }
    PictureSize picture;
    // If either dimension is missing, both are taken from the keyframe.
    if ((facts_.width == 0 || facts_.height == 0) && syntax->statedSize != nullptr &&
        syntax->statedSize(bytes.data(), bytes.size(), picture)) {
      facts_.width = static_cast<std::uint16_t>(picture.width);
      facts_.height = static_cast<std::uint16_t>(picture.height);
    }
    return;
  }
}

// Spreads the time between two timed audio units evenly over the untimed ones between them. It
// works on indices into units_, so the list must have its final order, with the loss markers in
// place.
void MatroskaContainer::timeLacedAudio() {
  std::vector<std::size_t> audio;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].kind == StreamKind::Audio) audio.push_back(i);
  }
  // Each round handles one run, from unit a up to the next timed unit b, and then goes on from b.
  // Untimed units after the last timed one have no end to measure to and stay untimed.
  for (std::size_t a = 0; a < audio.size();) {
    Unit& first = units_[audio[a]];
    std::size_t b = a + 1;
    while (b < audio.size() && !units_[audio[b]].timed) ++b;
    // Frames a+1 .. b-1 have no time of their own: laced behind frame a.
    // Where the next time lies before, they stay without one.
    if (first.timed && b < audio.size() && b > a + 1) {
      // With a at 1.00 s, two untimed units and b at 1.09 s, the step is 0.09 / 3 = 0.03, and the
      // two get 1.03 and 1.06.
      const double step = (units_[audio[b]].time - first.time) / static_cast<double>(b - a);
      for (std::size_t k = a + 1; k < b && step > 0.0; ++k) {
        units_[audio[k]].timed = true;
        units_[audio[k]].time = first.time + step * static_cast<double>(k - a);
      }
    }
    a = b;
  }
}

// Returns false only at the end of the list. A lost unit still returns true, so the caller must
// look at its lost flag.
bool MatroskaContainer::next(ContainerUnit& unit) {
  if (next_ >= units_.size()) return false;
  unit = unitAt(next_++);
  return true;
}

// Reads one unit from the input without moving next_, so listUnits and firstPictures can look at
// frames without disturbing the sequence. The track pointer for the unit's kind is set, because
// listUnits admits no others.
ContainerUnit MatroskaContainer::unitAt(std::size_t index) const {
  const Unit& u = units_[index];
  const MatroskaFrame& f = contents_.frames[u.frame];
  const MatroskaTrack& track = u.kind == StreamKind::Video ? *video_ : *audio_;
  ContainerUnit read;
  read.kind = u.kind;
  if (u.lost) {
    // A loss marker carries only its kind: neither times nor payload are filled in.
    read.lost = true;
    return read;
  }
  // Every audio frame counts as a keyframe, whatever its own flag says.
  read.keyframe = u.kind == StreamKind::Audio || f.keyframe;
  read.timed = u.timed;
  read.time = u.time;
  read.decodeTime = u.kind == StreamKind::Video ? u.decodeTime : read.time;
  read.duration = u.duration;
  // Checked before the read, so a huge stated size causes no huge read. The unit is lost but keeps
  // its times.
  if (f.size > kMaxUnitBytes) {
    read.lost = true;
    return read;
  }
  // Header stripping: the bytes every frame began with stand in the track
  // entry alone.
  if (track.compressed && track.compressionAlgorithm == kCompressionHeaderStripping) {
    read.payload = track.compressionSettings;
  }
  const ReadBlock block = input_.readAt(f.offset, f.size);
  // Appended rather than assigned, so that stripped header bytes already in the payload stay in
  // front.
  read.payload.insert(read.payload.end(), block.bytes.get(), block.bytes.get() + block.count);
  // A short read leaves the bytes that did arrive in the payload, but the unit counts as lost.
  if (block.count < f.size) read.lost = true;
  return read;
}

// Gives up to `count` video frames from the first keyframe on, for the time when the parameter
// sets are missing; in any other state the result is empty. It uses lostSetsCodec_ because
// listUnits has cleared the codec in facts_.
std::vector<std::vector<std::uint8_t>> MatroskaContainer::firstPictures(std::size_t count) const {
  std::vector<std::vector<std::uint8_t>> pictures;
  const CodecInfo* info = findCodec(lostSetsCodec_);
  const StreamSyntax* syntax = info != nullptr ? info->syntax : nullptr;
  if (!parameterSetsLost_ || syntax == nullptr) return pictures;
  for (std::size_t i = firstKeyframe_; i < units_.size() && pictures.size() < count; ++i) {
    if (units_[i].kind != StreamKind::Video) continue;
    const ContainerUnit unit = unitAt(i);
    // A lost picture ends the run: what follows refers to it.
    if (unit.lost) break;
    std::vector<std::uint8_t> streamForm;
    if (syntax->toStreamForm != nullptr &&
        syntax->toStreamForm(unit.payload.data(), unit.payload.size(), facts_.videoForm, streamForm)) {
      pictures.push_back(std::move(streamForm));
    } else {
      // Without a conversion, or when it fails, the picture is handed over as stored.
      pictures.push_back(unit.payload);
    }
  }
  return pictures;
}

// Ends the state that listUnits entered when it found the parameter sets missing. Outside that
// state, or with empty sets, nothing changes, so a second call has no effect.
void MatroskaContainer::takeParameterSets(const std::vector<std::uint8_t>& annexB, std::uint32_t width,
                                          std::uint32_t height) {
  if (!parameterSetsLost_ || annexB.empty()) return;
  // From here on firstPictures returns nothing.
  parameterSetsLost_ = false;
  // The saved codec comes back and the refusal goes, so that the facts describe a usable video
  // track again.
  facts_.codec = lostSetsCodec_;
  facts_.videoRefusal.clear();
  facts_.videoForm.parameterSets = annexB;
  // The given size replaces whatever was known before, clamped to 16 bits as in takeVideo.
  facts_.width = static_cast<std::uint16_t>(std::min<std::uint32_t>(width, UINT16_MAX));
  facts_.height = static_cast<std::uint16_t>(std::min<std::uint32_t>(height, UINT16_MAX));
}
