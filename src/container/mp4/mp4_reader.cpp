// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/mp4_reader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "audio/audio_codec_table.h"
#include "audio/framed_audio_format.h"
#include "audio/stated_audio_format.h"
#include "container/mp4/sample_description.h"

namespace {

// Turns an MP4 index into a list of samples and serves them one at a time. The constructor reads
// the moov box into memory, walks its tracks, and lets the first usable video and sound track fill
// the shared facts and append their samples to one list, which is then sorted by file offset. Each
// later call to `next` reads one sample's bytes from the input, scales its times to seconds,
// checks it for zeroed stretches and converts PCM where needed. Samples thus come in file order,
// with video and audio interleaved as stored, not in order of time.
constexpr fourcc kTrakBox = makeFourcc("trak");
constexpr fourcc kTkhdBox = makeFourcc("tkhd");
constexpr fourcc kMdiaBox = makeFourcc("mdia");
constexpr fourcc kMdhdBox = makeFourcc("mdhd");
constexpr fourcc kHdlrBox = makeFourcc("hdlr");
constexpr fourcc kMinfBox = makeFourcc("minf");
constexpr fourcc kStblBox = makeFourcc("stbl");
constexpr fourcc kStsdBox = makeFourcc("stsd");
constexpr fourcc kEdtsBox = makeFourcc("edts");
constexpr fourcc kElstBox = makeFourcc("elst");
constexpr fourcc kVideoHandler = makeFourcc("vide");
constexpr fourcc kSoundHandler = makeFourcc("soun");

// mdhd: after the full box header, creation and modification times (4 or
// 8 bytes each, by version), then the timescale.
constexpr std::size_t kMdhdTimescaleAt0 = kFullBoxHeaderSize + 8;
constexpr std::size_t kMdhdTimescaleAt1 = kFullBoxHeaderSize + 16;
// hdlr: pre_defined, then handler_type.
constexpr std::size_t kHandlerTypeAt = kFullBoxHeaderSize + 4;
// tkhd: the display matrix after the times, track ID, duration, layer,
// alternate group and volume; its entries a, b, c, d are 16.16 values.
constexpr std::size_t kTkhdMatrixAt0 = kFullBoxHeaderSize + 36;
// Version 1 widens three fields before the matrix from 4 to 8 bytes (creation time, modification
// time, duration), so it lies 12 bytes further on: 36 + 12 = 48.
constexpr std::size_t kTkhdMatrixAt1 = kFullBoxHeaderSize + 48;
constexpr std::size_t kMatrixBAt = 4;
// The matrix is stored by rows of three 4-byte values, so the third value of the first row lies
// between b (at 4) and c (at 12).
constexpr std::size_t kMatrixCAt = 12;
constexpr std::size_t kMatrixDAt = 16;
constexpr std::int32_t kFixedOne = 0x10000;
// elst: an entry count, then per entry segment_duration and media_time (4
// bytes each in version 0, 8 in version 1) and a 32-bit media rate. A
// media_time of -1 is an empty edit.
constexpr std::size_t kElstCountAt = kFullBoxHeaderSize;
constexpr std::size_t kElstEntriesAt = kElstCountAt + 4;
constexpr std::int64_t kEmptyEdit = -1;

// AAC frames hold 1024 samples a channel.
constexpr std::uint32_t kAacFrameSamples = 1024;

constexpr int kBitsPerByte = 8;

}  // namespace

// What one trak box yields, before it is known whether the track will be used. `description`,
// `tables` and `samples` carry meaning only when `described` is true; `stated` is the count that
// `samplesOf` reports beside the samples it could place.
struct Mp4Reader::Track {
  fourcc handler = 0;
  std::uint32_t timescale = 0;
  int rotation = 0;
  std::int64_t mediaStart = 0;  // the media time the presentation begins at
  bool described = false;
  SampleDescription description;
  SampleTables tables;
  std::vector<TrackSample> samples;
  std::uint32_t stated = 0;
};

namespace {

// Only exact quarter turns are recognised: a matrix with a = 0, b = 1.0, c = -1.0, d = 0 gives 90.
// Scaling, mirroring or any other angle falls through to 0, as does a box too short to hold the
// matrix.
int rotationOf(IsoBytes tkhd) {
  const std::size_t at = tkhd.u8(0) == 1 ? kTkhdMatrixAt1 : kTkhdMatrixAt0;
  const auto a = static_cast<std::int32_t>(tkhd.u32(at));
  const auto b = static_cast<std::int32_t>(tkhd.u32(at + kMatrixBAt));
  const auto c = static_cast<std::int32_t>(tkhd.u32(at + kMatrixCAt));
  const auto d = static_cast<std::int32_t>(tkhd.u32(at + kMatrixDAt));
  if (tkhd.failed()) return 0;
  if (a == 0 && d == 0 && b == kFixedOne && c == -kFixedOne) return 90;
  if (a == -kFixedOne && d == -kFixedOne && b == 0 && c == 0) return 180;
  if (a == 0 && d == 0 && b == -kFixedOne && c == kFixedOne) return 270;
  return 0;
}

// The media time the first edit that is not empty starts at: the time the
// track's presentation begins (an encoder's priming, B-frames' delay).
std::int64_t mediaStartOf(IsoBytes elst) {
  const bool wide = elst.u8(0) == 1;
  const std::size_t entrySize = wide ? 20 : 12;
  // The count comes from the file, so the loop also stops once a read has failed; a huge count in
  // a short box cannot keep it running.
  const std::uint32_t count = elst.u32(kElstCountAt);
  for (std::uint32_t i = 0; i < count && !elst.failed(); ++i) {
    // Skips the segment duration to reach media_time. In version 0 the second entry (i = 1) has it
    // at 12 + 4 = 16 bytes past the start of the entries.
    const std::size_t at = kElstEntriesAt + entrySize * i + (wide ? 8 : 4);
    // The 32-bit value must pass through a signed type: 0xFFFFFFFF then widens to -1 and matches
    // kEmptyEdit, where an unsigned widening would give 4294967295 and be taken for a start time.
    const std::int64_t mediaTime = wide ? static_cast<std::int64_t>(elst.u64(at))
                                        : static_cast<std::int32_t>(elst.u32(at));
    if (elst.failed()) return 0;
    if (mediaTime != kEmptyEdit) return mediaTime;
  }
  return 0;
}

// The frame rate of the delta most samples have.
double frameRateOf(const std::vector<TimeToSample>& times, std::uint32_t timescale) {
  std::map<std::uint32_t, std::uint64_t> counts;
  // Runs with the same delta may be scattered over the table, so their counts are summed first.
  // With a timescale of 30000 and most samples at delta 1001 the result is about 29.97.
  for (const TimeToSample& run : times) counts[run.delta] += run.count;
  std::uint32_t delta = 0;
  std::uint64_t most = 0;
  for (const auto& [d, n] : counts) {
    // The map runs by ascending delta and the comparison is strict, so on a tie the smaller delta,
    // the higher rate, wins. Deltas of 0 are passed over, which also keeps the division below from
    // dividing by zero.
    if (d != 0 && n > most) delta = d, most = n;
  }
  return delta == 0 || timescale == 0 ? 0.0 : static_cast<double>(timescale) / delta;
}

// Gathers what the track's boxes hold and returns early with what it has when mdia or stbl is
// missing. `described` is then still false, which makes the constructor skip the track.
Mp4Reader::Track readTrack(IsoBytes trak, std::uint64_t fileSize) {
  Mp4Reader::Track track;
  IsoBytes box;
  if (findChild(trak, kTkhdBox, box)) track.rotation = rotationOf(box);
  if (findPath(trak, {kEdtsBox, kElstBox}, box)) track.mediaStart = mediaStartOf(box);
  IsoBytes mdia;
  if (!findChild(trak, kMdiaBox, mdia)) return track;
  if (findChild(mdia, kMdhdBox, box)) {
    track.timescale = box.u32(box.u8(0) == 1 ? kMdhdTimescaleAt1 : kMdhdTimescaleAt0);
  }
  if (findChild(mdia, kHdlrBox, box)) track.handler = box.tag(kHandlerTypeAt);
  IsoBytes stbl;
  if (!findPath(mdia, {kMinfBox, kStblBox}, stbl)) return track;
  IsoBytes stsd;
  // The handler has to be read before this point, since it decides whether the sample entry is
  // laid out as a visual or an audio one.
  if (findChild(stbl, kStsdBox, stsd) && (track.handler == kVideoHandler || track.handler == kSoundHandler)) {
    track.described = readSampleDescription(
        stsd, track.handler == kVideoHandler ? EntryShape::Visual : EntryShape::Audio, track.description);
  }
  track.tables = readSampleTables(stbl);
  // `description.format` is only looked up after a successful read; an undescribed track still
  // gets its samples listed, with `pcm` false.
  const SampleEntryRow* row = track.described ? findSampleEntry(track.description.format) : nullptr;
  const bool pcm = row != nullptr && row->config == EntryConfig::Pcm;
  track.samples = samplesOf(track.tables, fileSize, track.stated, pcm);
  return track;
}

}  // namespace

Mp4Reader::Mp4Reader(const InputFile& input, const MoovPlace& moov) : input_(input) {
  // The size limit is checked before the size is narrowed to 32 bits for the read. On this return
  // the unit list stays empty, so `next` gives false at once.
  if (!moov.found() || moov.size > kMaxMoovSize) return;
  const ReadBlock block = input.readAt(moov.offset, static_cast<std::uint32_t>(moov.size));
  const IsoBytes whole(block.bytes.get(), block.count);
  // A moov cut by the end of the file is read as far as it goes.
  const std::size_t headerSize = whole.u32(0) == kSizeIsLarge ? kBoxHeaderSize + kLargeSizeSize : kBoxHeaderSize;
  const IsoBytes body = whole.from(headerSize);
  BoxWalk walk(body);
  IsoBox box;
  while (walk.next(box)) {
    if (box.type != kTrakBox) continue;
    const Track track = readTrack(walk.bodyOf(box), input.size());
    if (!track.described) continue;
    // The first described video track settles the matter even if it is refused, because takeVideo
    // records its format before any check. A sound track that was refused ends the search
    // likewise, but one that brought no samples and no refusal lets a later sound track be tried.
    if (track.handler == kVideoHandler && !videoTrack_ && facts_.videoFormat.empty()) takeVideo(track);
    if (track.handler == kSoundHandler && !audioTrack_ && facts_.audioRefusal.empty()) takeAudio(track);
  }
  // Units were appended track by track; sorting by offset makes the reads run forward through the
  // file. The sort is stable, so units at equal offsets keep the order in which they were
  // appended.
  std::stable_sort(units_.begin(), units_.end(), [](const Unit& a, const Unit& b) { return a.offset < b.offset; });
}

// Either records a refusal and adds no units, or fills the video facts and appends every sample.
// The codec comes from the sample entry's row, or, where that row defers to the elementary stream
// descriptor, from the descriptor's object type.
void Mp4Reader::takeVideo(const Track& track) {
  const SampleDescription& d = track.description;
  facts_.videoFormat = fourccText(d.format);
  const SampleEntryRow* row = findSampleEntry(d.format);
  if (row == nullptr) {
    facts_.videoRefusal = "Its video coding " + fourccLabel(d.format) + " is none that Kinotrail can preview.";
    return;
  }
  if (row->refusal != nullptr) {
    facts_.videoRefusal = row->refusal;
    return;
  }
  fourcc codec = row->codec;
  EntryConfig config = row->config;
  if (config == EntryConfig::EsObjectType) {
    const ObjectTypeRow* object = d.hasEsDescriptor ? findObjectType(d.es.objectType) : nullptr;
    if (object == nullptr || object->codec == kCodecNull) {
      facts_.videoRefusal = "Its video stream names no codec that Kinotrail can preview.";
      return;
    }
    codec = object->codec;
    config = object->config;
  }
  facts_.codec = codec;
  facts_.width = d.width;
  facts_.height = d.height;
  facts_.rotation = track.rotation;
  facts_.frameRate = frameRateOf(track.tables.times, track.timescale);
  const CodecInfo* info = findCodec(codec);
  if (config == EntryConfig::AvcRecord && info != nullptr && info->syntax != nullptr &&
      info->syntax->readFormatRecord != nullptr && !d.avcConfig.empty()) {
    // Parsed into a local first, so that a record that does not read leaves `facts_.videoForm` as
    // it was.
    PayloadForm form;
    if (info->syntax->readFormatRecord(d.avcConfig.data(), d.avcConfig.size(), form)) facts_.videoForm = form;
  }
  if (config == EntryConfig::EsHeaders) facts_.keyframeHeaders = d.es.decoderConfig;
  facts_.videoUnitsStated = track.stated;
  facts_.videoUnitsThere = static_cast<std::uint32_t>(track.samples.size());
  videoTimescale_ = track.timescale;
  videoZeroRun_ = row->lostZeroRun;
  for (const TrackSample& s : track.samples) {
    // Times are shifted so that the presentation starts at 0: with a media start of 1024, a sample
    // presented at 1024 gets time 0. They stay in timescale ticks until `next` divides them.
    units_.push_back({StreamKind::Video, s.offset, s.size, s.sync, s.presentTime - track.mediaStart, s.duration,
                      s.decodeTime - track.mediaStart});
  }
  videoTrack_ = !track.samples.empty();
}

void Mp4Reader::takeAudio(const Track& track) {
  const SampleDescription& d = track.description;
  const SampleEntryRow* row = findSampleEntry(d.format);
  // Passes only entries that carry no video codec and that either have a format tag of their own
  // or leave the format to the descriptor's object type.
  if (row == nullptr || row->codec != kCodecNull || (row->formatTag == 0 && row->config != EntryConfig::EsObjectType)) {
    facts_.audioRefusal = "The file's audio coding " + fourccLabel(d.format) + " cannot be kept in a preview; going on without audio.";
    return;
  }
  const ObjectTypeRow* object = nullptr;
  if (row->config == EntryConfig::EsObjectType) {
    object = d.hasEsDescriptor ? findObjectType(d.es.objectType) : nullptr;
    if (object == nullptr || object->formatTag == 0) {
      facts_.audioRefusal = "The file's audio stream names no format a preview can keep; going on without audio.";
      return;
    }
  }
  describeAudio(track, *row, object);
  // describeAudio gives no reason when it cannot build a format; its result is seen only in
  // `facts_.audio`.
  if (!facts_.audio.present()) return;
  facts_.audioUnitsStated = track.stated;
  facts_.audioUnitsThere = static_cast<std::uint32_t>(track.samples.size());
  audioTimescale_ = track.timescale;
  audioZeroRun_ = row->lostZeroRun;
  pcmOrder_ = row->pcmOrder;
  // Samples of a single byte have no byte order to swap; what differs is signed against unsigned
  // values, so the sign flip is used instead.
  if (pcmOrder_ == PcmOrder::SwapBytes && d.sampleBits == 8) pcmOrder_ = PcmOrder::FlipSign;
  const std::vector<TrackSample>& samples = track.samples;
  for (const TrackSample& s : samples) {
    // Audio samples are all marked as sync points, and their decode time serves as presentation
    // time too.
    units_.push_back({StreamKind::Audio, s.offset, s.size, true, s.decodeTime - track.mediaStart, s.duration,
                      s.decodeTime - track.mediaStart});
  }
  audioTrack_ = !samples.empty();
}

// Builds the audio format by one of three ways: from the AAC decoder configuration, from the
// header of the first frame, or from the PCM fields of the sample entry. When an object type is
// given, its configuration kind and tag take precedence over the row's. `facts_.audio` is written
// only when a format results.
void Mp4Reader::describeAudio(const Track& track, const SampleEntryRow& row, const ObjectTypeRow* object) {
  const SampleDescription& d = track.description;
  const EntryConfig config = object != nullptr ? object->config : row.config;
  const std::uint16_t tag = object != nullptr ? object->formatTag : row.formatTag;
  if (findAudioCodec(tag) == nullptr) return;
  AudioFormat format;
  if (config == EntryConfig::AacConfig) {
    StatedAacConfig aac;
    const bool stated = readAacConfig(d.es.decoderConfig, aac);
    // An AAC configuration may state 0 channels, and the sample entry's count then stands in; the
    // sample rate falls back only when the configuration did not read at all.
    const std::uint16_t channels = stated && aac.channels != 0 ? aac.channels : d.channels;
    const std::uint32_t sampleRate = stated ? aac.sampleRate : d.sampleRate;
    std::uint64_t bytes = 0;
    for (const TrackSample& s : track.samples) bytes += s.size;
    // The rate is raised to at least 1 so that a stated 0 does not divide by zero.
    const double seconds = track.samples.size() * double{kAacFrameSamples} / std::max<std::uint32_t>(sampleRate, 1);
    // A stated average bitrate is preferred; otherwise the rate is measured from the samples. For
    // example, 375 frames at 48000 Hz last 375 * 1024 / 48000 = 8 seconds, so 128000 bytes give
    // 16000 bytes per second.
    const std::uint32_t bytesPerSecond = d.es.averageBitrate != 0 ? d.es.averageBitrate / kBitsPerByte
                                         : seconds > 0.0          ? static_cast<std::uint32_t>(bytes / seconds)
                                                                  : 0;
    format = aacStatedFormat(d.es.decoderConfig, sampleRate, channels, bytesPerSecond);
  } else if (config == EntryConfig::FirstFrame) {
    if (track.samples.empty()) return;
    const TrackSample& first = track.samples.front();
    // Only the start of the frame is needed for its header, so the read is capped, and it never
    // goes beyond the first sample's own size.
    const ReadBlock block = input_.readAt(first.offset, std::min<std::uint32_t>(first.size, kMaxFrameHeaderSize * 8));
    format = firstFrameFormat(tag, block.bytes.get(), block.count);
  } else if (config == EntryConfig::Pcm) {
    format = pcmStatedFormat(d.channels, d.sampleRate, d.sampleBits);
  }
  if (!format.present()) return;
  facts_.audio = format;
}

// Tells whether a sample's bytes look like a hole: zeros fill its first or last kLostEdgeZeros
// bytes (or the whole sample, if shorter), or a run of at least `zeroRun` zeros lies anywhere in
// it. A `zeroRun` of 0 turns the check off for codings whose row sets none. With the check on, an
// empty sample counts as lost, since the edge test holds over an empty range.
bool Mp4Reader::lostBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t zeroRun) const {
  if (zeroRun == 0) return false;
  const auto zeros = [](auto from, auto to) { return std::all_of(from, to, [](std::uint8_t b) { return b == 0; }); };
  const std::size_t edge = std::min<std::size_t>(bytes.size(), kLostEdgeZeros);
  if (zeros(bytes.begin(), bytes.begin() + edge) || zeros(bytes.end() - edge, bytes.end())) return true;
  std::uint32_t run = 0;
  for (const std::uint8_t b : bytes) {
    run = b == 0 ? run + 1 : 0;
    if (run >= zeroRun) return true;
  }
  return false;
}

// Gives false, leaving `unit` untouched, only when the list is used up. A sample that cannot be
// used still yields a unit, marked lost and without payload, so that its place and times are kept.
bool Mp4Reader::next(ContainerUnit& unit) {
  if (next_ >= units_.size()) return false;
  const Unit& u = units_[next_++];
  const bool video = u.kind == StreamKind::Video;
  ContainerUnit read;
  read.kind = u.kind;
  read.keyframe = u.sync;
  const double timescale = video ? videoTimescale_ : audioTimescale_;
  // Without a timescale ticks cannot be turned into seconds, so the unit goes out with `timed` not
  // set here.
  if (timescale > 0.0) {
    read.time = static_cast<double>(u.time) / timescale;
    read.duration = static_cast<double>(u.duration) / timescale;
    read.decodeTime = static_cast<double>(u.decodeTime) / timescale;
    read.timed = true;
  }
  // Checked before the read, so an oversized entry in the sample tables never causes an allocation
  // of that size; it is not recorded as damage either.
  if (u.size > kMaxUnitBytes) {
    read.lost = true;
    unit = std::move(read);
    return true;
  }
  ReadBlock block = input_.readAt(u.offset, u.size);
  read.payload.assign(block.bytes.get(), block.bytes.get() + block.count);
  // The zero check must come before the PCM conversion below, because the sign flip would turn
  // zero bytes into 0x80 and hide a hole.
  if (block.count < u.size || lostBytes(read.payload, video ? videoZeroRun_ : audioZeroRun_)) {
    read.lost = true;
    // A sample the end of the file cuts is no damage: the download stops there.
    if (block.count == u.size) damage_.push_back({u.offset, u.size});
    read.payload.clear();
  } else if (!video && pcmOrder_ == PcmOrder::SwapBytes) {
    // Swaps 16-bit samples pair by pair. The bound `i + 1` leaves an odd last byte alone: of 5
    // bytes, the first 4 are swapped.
    for (std::size_t i = 0; i + 1 < read.payload.size(); i += 2) std::swap(read.payload[i], read.payload[i + 1]);
  } else if (!video && pcmOrder_ == PcmOrder::FlipSign) {
    // Flipping the top bit maps signed 8-bit values to unsigned ones: -128 (0x80) becomes 0x00 and
    // silence (0x00) becomes 0x80.
    for (std::uint8_t& b : read.payload) b ^= 0x80;
  }
  unit = std::move(read);
  return true;
}
