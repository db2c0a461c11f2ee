// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/avi_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "audio/mp3_wave_format.h"
#include "common/riff_tags.h"
#include "writer/avi_layout.h"
#include "writer/odml_layout.h"

namespace {

// The index is rebuilt from chunk headers read back in blocks of this size.
constexpr std::uint32_t kReadBackSize = 1u << 20;

// A frame rate counts as a whole number once its fractional part is within
// this distance of 0: the single-precision value nearest 0.0001, widened.
constexpr double kWholeThreshold = static_cast<double>(0.0001f);  // 9.99999974737875e-05
constexpr double kLargest32 = 4294967295.0;

std::uint32_t clamp32(std::uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// What the audio stream list holds in a preview without audio, where it is a
// filler: the MP3 descriptors at zero rates, as every preview always had.
const AudioFormat& silentAudioFormat() {
  static const AudioFormat format = mp3WaveFormat(0, 0);
  return format;
}

}  // namespace

AviWriter::AviWriter(int outputFd, std::uint64_t segmentLimit)
    : position_(kFirstChunkPosition),
      growthStep_(kIndexGrowthStep),
      segmentLimit_(segmentLimit),
      movieBase_(kMovieBase),
      file_(outputFd) {
  // Without its first storage the index starts empty and grows on the
  // first append, like any full index.
  growIndex(kInitialIndexCapacity);
}

AviWriter::~AviWriter() = default;

void AviWriter::setCodec(fourcc codec) { codec_ = codec; }

void AviWriter::setFrameSize(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
}

// Finds the power of ten d that makes f * d a whole number, so that the
// stream header says rate / scale = (f * d) / d exactly as far as the decimals
// go: 24.5 becomes 245 / 10, never 49 / 2. Each product is computed afresh
// from f and rounded to double, which is what makes 23.976 give exactly
// 23976 / 1000. The loop ends for every finite f: at the latest once f * d
// reaches 2^52, where every double is whole.
//
// Both values must then fit 32 bits. Decimals are dropped (both multiplied by
// the double nearest 0.1) while either is too large; that brings 30000 / 1001
// to 2997002997 / 100000000 and one third to about 333333333 / 10^9. Dropping
// stops before the scale would fall below 1: a rate above 4294967295 frames
// per second is stored as 4294967295 / 1, the largest a stream header holds.
// Since d only shrinks from 10 or more, rounding keeps it at 1.0 or above, so
// the scale is never 0.
//
// A rate that is not a positive finite number (the run refuses those before
// they get here) is stored like 0: rate 0, scale 1.
void AviWriter::setFrameRate(double framesPerSecond) {
  const double f = framesPerSecond;
  if (!std::isfinite(f) || !(f > 0.0)) {
    rate_ = 0;
    scale_ = 1;
    return;
  }
  double d = 1.0;
  double n = f;
  for (;;) {
    const double fraction = n - std::trunc(n);
    if (fraction > -kWholeThreshold && fraction < kWholeThreshold) break;
    d *= 10.0;
    n = f * d;
  }
  while ((n > kLargest32 || d > kLargest32) && d >= 10.0) {
    n *= 0.1;
    d *= 0.1;
  }
  rate_ = n > kLargest32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
  scale_ = static_cast<std::uint32_t>(d);
}

void AviWriter::setAudioFormat(const AudioFormat& format) { audio_ = format; }

// The header is staged whole and written in one block. A put does nothing
// once a write has failed, so the steps run straight through and the final
// flush reports the outcome.
bool AviWriter::writeHeader() {
  if (!file_.failure().empty()) return false;
  const bool hasAudio = audio_.present();
  const AudioFormat& audio = hasAudio ? audio_ : silentAudioFormat();
  if (audio.extra.size() > kMaxAudioExtraSize) {
    return file_.fail("the audio format's " + std::to_string(audio.extra.size()) +
                      " extra bytes do not fit the preview's header");
  }
  put32(kRiffTagOffset, kRiffTag);
  // The RIFF size at 4 stays 0 while the preview is one segment; players
  // accept that.
  put32(kRiffFormOffset, kAviForm);
  put32(kHeaderListOffset, kTagList);
  put32(kHeaderListSizeOffset, kHeaderListSize);
  put32(kHeaderListTypeOffset, kListHeader);
  put32(kMainHeaderOffset, kTagMainHeader);
  put32(kMainHeaderSizeOffset, kMainHeaderSize);
  const double period = rate_ == 0 ? 0.0 : std::round(kMicrosecondsPerSecond * scale_ / rate_);
  put32(kMainHeaderMicroSecPerFrameOffset, period > kLargest32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(period));
  put32(kMainHeaderFlagsOffset, kMainHeaderHasIndex);  // dwFlags
  put32(kMainHeaderStreamsOffset, hasAudio ? 2 : 1);   // dwStreams
  put32(kMainHeaderWidthOffset, width_);               // dwWidth
  put32(kMainHeaderHeightOffset, height_);             // dwHeight
  // dwTotalFrames and dwSuggestedBufferSize are written by finish.

  put32(kVideoListOffset, kTagList);
  put32(kVideoListSizeOffset, kVideoListSize);
  put32(kVideoListTypeOffset, kListStream);
  position_ = kVideoStreamHeaderOffset;
  writeStreamHeader(position_, kStreamTypeVideo, codec_, scale_, rate_, 0);
  writeVideoFormat(position_);
  padTo(kVideoFillerEnd);

  // Without audio the audio stream list is turned into a filler of the same
  // size: players refuse a file whose audio format says 0 samples per second,
  // and skip a JUNK chunk.
  put32(kAudioListOffset, hasAudio ? kTagList : kTagJunk);
  put32(kAudioListSizeOffset, kAudioListSize);
  put32(kAudioListTypeOffset, kListStream);
  position_ += kAudioStreamHeaderOffset - kAudioListOffset;  // past "LIST", its size and "strl"
  writeStreamHeader(position_, kStreamTypeAudio, 0, audio.scale, audio.rate, audio.sampleSize, audio.start);
  writeAudioFormat(position_);
  padTo(kAudioFillerEnd);

  put32(kExtendedListOffset, kTagList);
  put32(kExtendedListSizeOffset, kExtendedListSize);
  put32(kExtendedListTypeOffset, kListExtended);
  put32(kExtendedHeaderOffset, kTagExtendedHeader);
  put32(kExtendedHeaderSizeOffset, kExtendedHeaderSize);
  // Of the dmlh content, dwTotalFrames is written by finish.

  position_ = kOuterFillerOffset;
  padTo(kOuterFillerEnd);

  put32(kMovieListOffset, kTagList);
  // The movie list size at 6148 is written by finish.
  put32(kMovieBase, kListMovie);
  position_ = kFirstChunkPosition;
  return file_.flush();
}

bool AviWriter::appendChunk(const std::uint8_t* payload, std::uint32_t length, ChunkKind kind) {
  if (!file_.failure().empty()) return false;
  if (length > kMaxChunkLength) {
    return file_.fail("a chunk of " + std::to_string(length) + " bytes is longer than an AVI segment holds");
  }
  const std::uint64_t padded = riffPadded(length);
  // A segment is closed before the chunk that would take it past 1 GiB, and
  // a later segment also once its entries fill the memory they may take.
  if (count() > 0) {
    const bool full = position_ + kChunkHeaderSize + padded - segmentStart_ > segmentLimit_;
    const bool crowded = !segments_.empty() && count() >= kMaxStoredIndexEntries;
    if ((full || crowded) && !(closeSegment() && beginSegment())) return false;
  }

  const bool video = kind != ChunkKind::Audio;
  const fourcc tag = video ? kTagVideoCompressed : kTagAudio;
  std::uint8_t header[kChunkHeaderSize];
  byteCodec_.encodeInto(tag, header);         // ckid
  byteCodec_.encodeInto(length, header + 4);  // ckSize: the payload without its pad byte
  file_.put(position_, header, kChunkHeaderSize);
  file_.put(position_ + kChunkHeaderSize, payload, length);
  if (padded != length) {
    // RIFF chunks start at even offsets; the pad byte is zero.
    const std::uint8_t pad = 0;
    file_.put(position_ + kChunkHeaderSize + length, &pad, 1);
  }
  if (!file_.failure().empty()) return false;

  const bool keyframe = kind == ChunkKind::Keyframe;
  IndexEntry entry;
  entry.chunkId = tag;
  entry.flags = keyframe ? kIndexKeyframeFlag : 0;
  entry.offset = static_cast<std::uint32_t>(position_ - movieBase_);
  entry.size = length;
  // Once an entry finds no room, this and every later chunk of the segment
  // is indexed from its header in the file when the index is written.
  if (unstoredCount_ > 0 || !addIndexEntry(entry)) recordUnstored(position_, keyframe);

  if (video) {
    ++segmentVideo_;
    ++videoFrames_;
    if (segments_.empty()) ++firstSegmentVideoFrames_;
  } else {
    ++segmentAudio_;
    segmentAudioBytes_ += length;
    ++audioChunks_;
    audioBytes_ += length;
  }
  largestChunk_ = std::max(largestChunk_, length);
  position_ += kChunkHeaderSize + padded;
  return true;
}

bool AviWriter::finish() {
  if (!file_.failure().empty()) return false;
  if (segments_.empty()) {
    // LIST size: from the "movi" fourcc to the end of the last chunk, its
    // pad byte included. The index follows the movie list.
    put32(kMovieListSizeOffset, static_cast<std::uint32_t>(position_ - kMovieBase));
    if (!writeLegacyIndex()) return false;
  } else {
    if (!closeSegment()) return false;
    writeSuperIndex(kVideoFillerOffset, kVideoFillerEnd, kTagVideoCompressed, true);
    if (audio_.present()) writeSuperIndex(audioFillerOffset(), kAudioFillerEnd, kTagAudio, false);
  }
  writeLengths();
  return file_.flush();
}

// The lengths the headers state. In an OpenDML preview the main header
// counts the frames of the first segment and dmlh those of all.
bool AviWriter::writeLengths() {
  const std::uint64_t mainFrames = segments_.size() > 1 ? firstSegmentVideoFrames_ : videoFrames_;
  put32(kMainHeaderTotalFramesOffset, clamp32(mainFrames));             // avih dwTotalFrames
  put32(kMainHeaderSuggestedBufferOffset, largestChunk_);               // avih dwSuggestedBufferSize
  put32(kVideoStreamHeaderOffset + kStrhLength, clamp32(videoFrames_));  // video strh dwLength
  if (audio_.present()) {
    put32(kAudioStreamHeaderOffset + kStrhLength, audioLength(audioChunks_, audioBytes_));  // audio strh dwLength
  }
  return put32(kExtendedTotalFramesOffset, clamp32(videoFrames_));  // dmlh dwTotalFrames
}

// An audio stream's length in its own units: bytes over dwSampleSize for a
// stream of fixed-size samples, bytes for a byte clock (dwRate / dwScale the
// bytes per second), else one unit per chunk, as a variable-size stream
// counts them.
std::uint32_t AviWriter::audioLength(std::uint64_t chunks, std::uint64_t bytes) const {
  if (audio_.sampleSize > 0) return clamp32(bytes / audio_.sampleSize);
  const bool byteClock =
      audio_.bytesPerSecond > 0 && std::uint64_t{audio_.rate} == std::uint64_t{audio_.bytesPerSecond} * audio_.scale;
  return clamp32(byteClock ? bytes : chunks);
}

std::uint64_t AviWriter::audioFillerOffset() const {
  const AudioFormat& audio = audio_.present() ? audio_ : silentAudioFormat();
  const std::uint64_t formatSize = kWaveFormatSize + audio.extra.size();
  return kAudioFormatOffset + kChunkHeaderSize + riffPadded(formatSize);
}

// Segments the super indexes have room for, in the fillers they replace.
std::uint32_t AviWriter::superIndexCapacity() const {
  std::uint64_t room = kVideoFillerEnd - kVideoFillerOffset;
  if (audio_.present()) room = std::min<std::uint64_t>(room, kAudioFillerEnd - audioFillerOffset());
  return static_cast<std::uint32_t>((room - kIndexHeaderSize) / kSuperEntrySize);
}

void AviWriter::recordUnstored(std::uint64_t chunkPosition, bool keyframe) {
  if (unstoredCount_ == 0) unstoredStart_ = chunkPosition;
  ++unstoredCount_;
  unstoredKeyframes_.push_back(keyframe);
}

// The stored entries, then those of the unstored chunks: their headers are
// read back from the file in large blocks, walking from the first unstored
// one by the sizes this writer wrote, and each keyframe flag is the bit
// kept when the chunk was appended.
template <typename Visit>
bool AviWriter::forEachEntry(Visit visit) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (!visit(entries_[i])) return false;
  }
  if (unstoredCount_ == 0) return true;
  if (!file_.flush()) return false;
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kReadBackSize]);
  if (!block) return file_.fail(std::strerror(ENOMEM));
  std::uint64_t blockStart = 0;
  std::uint32_t blockCount = 0;
  std::uint64_t chunk = unstoredStart_;
  for (std::uint32_t i = 0; i < unstoredCount_; ++i) {
    if (chunk < blockStart || chunk + kChunkHeaderSize > blockStart + blockCount) {
      blockStart = chunk;
      blockCount = 0;
      while (blockCount < kChunkHeaderSize) {
        const std::int64_t got = file_.readBack(blockStart + blockCount, block.get() + blockCount, kReadBackSize - blockCount);
        if (got < 0) return file_.fail(std::string("cannot read the preview back for its index: ") + std::strerror(errno));
        if (got == 0) return file_.fail("cannot read the preview back for its index: it is shorter than written");
        blockCount += static_cast<std::uint32_t>(got);
      }
    }
    const std::uint8_t* header = block.get() + (chunk - blockStart);
    IndexEntry entry;
    entry.chunkId = byteCodec_.decode(header);
    entry.size = byteCodec_.decode(header + 4);
    entry.flags = unstoredKeyframes_[i] ? kIndexKeyframeFlag : 0;
    entry.offset = static_cast<std::uint32_t>(chunk - movieBase_);
    if (!visit(entry)) return false;
    chunk += kChunkHeaderSize + riffPadded(entry.size);
  }
  return true;
}

bool AviWriter::writeLegacyIndex() {
  put32(position_, kTagIndex);
  put32(position_ + 4, kIndexEntrySize * count());
  std::uint64_t at = position_ + kChunkHeaderSize;
  const bool written = forEachEntry([&](const IndexEntry& e) {
    std::uint8_t record[kIndexEntrySize];
    byteCodec_.encodeInto(e.chunkId, record);     // ckid
    byteCodec_.encodeInto(e.flags, record + 4);   // dwFlags
    byteCodec_.encodeInto(e.offset, record + 8);  // dwChunkOffset, from "movi"
    byteCodec_.encodeInto(e.size, record + 12);   // dwChunkLength
    at += kIndexEntrySize;
    return file_.put(at - kIndexEntrySize, record, kIndexEntrySize);
  });
  position_ = at;
  return written;
}

// Ends the current segment: its standard indexes inside its movie list, the
// movie list size, for the first segment the idx1 after it, and the RIFF
// size. The index storage is then empty for the next segment.
bool AviWriter::closeSegment() {
  SegmentRecord record;
  if (!writeStandardIndexes(record)) return false;
  put32(movieBase_ - 4, static_cast<std::uint32_t>(position_ - movieBase_));  // movi LIST size
  if (segments_.empty() && !writeLegacyIndex()) return false;
  put32(segmentStart_ + kSegmentRiffSizeOffset, static_cast<std::uint32_t>(position_ - segmentStart_ - kChunkHeaderSize));
  segments_.push_back(record);
  entries_.clear();
  count_ = 0;
  unstoredCount_ = 0;
  unstoredKeyframes_.clear();
  segmentVideo_ = 0;
  segmentAudio_ = 0;
  segmentAudioBytes_ = 0;
  return file_.failure().empty();
}

bool AviWriter::beginSegment() {
  const std::uint32_t capacity = superIndexCapacity();
  if (segments_.size() + 1 > capacity) {
    return file_.fail("the preview would need more than the " + std::to_string(capacity) +
                      " segments its OpenDML index holds");
  }
  segmentStart_ = position_;
  ++segmentCount_;
  put32(position_, kRiffTag);
  put32(position_ + 8, kAviExtensionForm);
  put32(position_ + 12, kTagList);
  put32(position_ + kSegmentMovieBaseOffset, kListMovie);
  movieBase_ = position_ + kSegmentMovieBaseOffset;
  position_ += kSegmentHeaderSize;
  return file_.failure().empty();
}

bool AviWriter::writeStandardIndexes(SegmentRecord& record) {
  record.videoIndexAt = position_;
  record.videoDuration = segmentVideo_;
  if (!writeStandardIndex(kTagVideoStandardIndex, kTagVideoCompressed, segmentVideo_, position_, record.videoIndexSize)) {
    return false;
  }
  if (!audio_.present()) return true;
  record.audioIndexAt = position_;
  record.audioDuration = audioLength(segmentAudio_, segmentAudioBytes_);
  return writeStandardIndex(kTagAudioStandardIndex, kTagAudio, segmentAudio_, position_, record.audioIndexSize);
}

// An AVISTDINDEX of the segment's chunks of one stream at `at`: each
// entry's offset counts from the segment's "movi" to the chunk's data.
// Audio chunks all count as keyframes, as players seek in them.
bool AviWriter::writeStandardIndex(fourcc indexTag, fourcc chunkId, std::uint32_t entries, std::uint64_t& at,
                                   std::uint32_t& size) {
  size = kIndexHeaderSize + kStandardEntrySize * entries;
  std::uint8_t header[kIndexHeaderSize] = {};
  byteCodec_.encodeInto(indexTag, header);
  byteCodec_.encodeInto(size - kChunkHeaderSize, header + 4);
  encode16Into(kStandardLongsPerEntry, header + kIdxLongsPerEntry);  // wLongsPerEntry
  header[kIdxSubType] = 0;                                            // bIndexSubType
  header[kIdxType] = kIndexOfChunks;                                  // bIndexType
  byteCodec_.encodeInto(entries, header + kIdxEntriesInUse);         // nEntriesInUse
  byteCodec_.encodeInto(chunkId, header + kIdxChunkId);              // dwChunkId
  byteCodec_.encodeInto(static_cast<std::uint32_t>(movieBase_), header + kIdxBaseOffset);           // qwBaseOffset
  byteCodec_.encodeInto(static_cast<std::uint32_t>(movieBase_ >> 32), header + kIdxBaseOffset + 4);
  if (!file_.put(at, header, kIndexHeaderSize)) return false;
  std::uint64_t next = at + kIndexHeaderSize;
  const bool written = forEachEntry([&](const IndexEntry& e) {
    if (e.chunkId != chunkId) return true;
    const bool key = chunkId == kTagAudio || (e.flags & kIndexKeyframeFlag) != 0;
    std::uint8_t record[kStandardEntrySize];
    byteCodec_.encodeInto(e.offset + kChunkHeaderSize, record);                        // dwOffset
    byteCodec_.encodeInto(e.size | (key ? 0 : kStandardEntryDeltaFlag), record + 4);   // dwSize
    next += kStandardEntrySize;
    return file_.put(next - kStandardEntrySize, record, kStandardEntrySize);
  });
  at = next;
  return written;
}

// An AVISUPERINDEX over the whole filler from `at` to `end`, one entry per
// segment; the unused entries stay zero.
bool AviWriter::writeSuperIndex(std::uint64_t at, std::uint64_t end, fourcc chunkId, bool video) {
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(end - at), 0);
  byteCodec_.encodeInto(kTagSuperIndex, chunk.data());
  byteCodec_.encodeInto(static_cast<std::uint32_t>(chunk.size() - kChunkHeaderSize), chunk.data() + 4);
  encode16Into(kSuperLongsPerEntry, chunk.data() + kIdxLongsPerEntry);  // wLongsPerEntry
  chunk[kIdxSubType] = 0;                                                // bIndexSubType
  chunk[kIdxType] = kIndexOfIndexes;                                     // bIndexType
  byteCodec_.encodeInto(static_cast<std::uint32_t>(segments_.size()), chunk.data() + kIdxEntriesInUse);  // nEntriesInUse
  byteCodec_.encodeInto(chunkId, chunk.data() + kIdxChunkId);                                             // dwChunkId
  std::uint8_t* entry = chunk.data() + kIndexHeaderSize;
  for (const SegmentRecord& s : segments_) {
    const std::uint64_t indexAt = video ? s.videoIndexAt : s.audioIndexAt;
    byteCodec_.encodeInto(static_cast<std::uint32_t>(indexAt), entry + kSuperEntryOffset);  // qwOffset
    byteCodec_.encodeInto(static_cast<std::uint32_t>(indexAt >> 32), entry + kSuperEntryOffset + 4);
    byteCodec_.encodeInto(video ? s.videoIndexSize : s.audioIndexSize, entry + kSuperEntrySizeField);  // dwSize
    byteCodec_.encodeInto(video ? s.videoDuration : s.audioDuration, entry + kSuperEntryDuration);     // dwDuration
    entry += kSuperEntrySize;
  }
  return file_.put(at, chunk.data(), static_cast<std::uint32_t>(chunk.size()));
}

// A stream header chunk "strh" with the fields a preview sets. The rest
// stays 0: dwFlags, wPriority, wLanguage, dwInitialFrames,
// dwSuggestedBufferSize, dwQuality and rcFrame; dwLength is written by
// finish.
bool AviWriter::writeStreamHeader(std::uint64_t at, fourcc type, fourcc handler, std::uint32_t scale,
                                  std::uint32_t rate, std::uint32_t sampleSize, std::uint32_t start) {
  padTo(at);
  std::uint8_t chunk[kStreamHeaderChunkSize] = {};
  byteCodec_.encodeInto(kTagStreamHeader, chunk);
  byteCodec_.encodeInto(kStreamHeaderSize, chunk + 4);
  byteCodec_.encodeInto(type, chunk + kStrhType);              // fccType
  byteCodec_.encodeInto(handler, chunk + kStrhHandler);        // fccHandler
  byteCodec_.encodeInto(scale, chunk + kStrhScale);            // dwScale
  byteCodec_.encodeInto(rate, chunk + kStrhRate);              // dwRate: dwRate / dwScale per second
  byteCodec_.encodeInto(start, chunk + kStrhStart);            // dwStart
  byteCodec_.encodeInto(sampleSize, chunk + kStrhSampleSize);  // dwSampleSize
  const bool ok = file_.put(at, chunk, kStreamHeaderChunkSize);
  position_ += kStreamHeaderChunkSize;
  return ok;
}

// biBitCount, biSizeImage, biClrUsed and biClrImportant stay 0.
bool AviWriter::writeVideoFormat(std::uint64_t at) {
  padTo(at);
  std::uint8_t chunk[kVideoFormatChunkSize] = {};
  byteCodec_.encodeInto(kTagStreamFormat, chunk);
  byteCodec_.encodeInto(kBitmapHeaderSize, chunk + 4);
  std::uint8_t* bitmap = chunk + 8;
  byteCodec_.encodeInto(kBitmapHeaderSize, bitmap + kBiSize);         // biSize
  byteCodec_.encodeInto(width_, bitmap + kBiWidth);                   // biWidth
  byteCodec_.encodeInto(height_, bitmap + kBiHeight);                 // biHeight: positive, as codecs expect
  encode16Into(kBitmapPlanes, bitmap + kBiPlanes);                    // biPlanes
  byteCodec_.encodeInto(codec_, bitmap + kBiCompression);             // biCompression
  byteCodec_.encodeInto(kPixelsPerMetre, bitmap + kBiXPelsPerMeter);  // biXPelsPerMeter
  byteCodec_.encodeInto(kPixelsPerMetre, bitmap + kBiYPelsPerMeter);  // biYPelsPerMeter
  const bool ok = file_.put(at, chunk, kVideoFormatChunkSize);
  position_ += kVideoFormatChunkSize;
  return ok;
}

// The WAVEFORMATEX of the audio format (or, without audio, of the filler
// that takes the audio list's place) and its cbSize extra bytes; a chunk of
// odd size is followed by a zero pad byte.
bool AviWriter::writeAudioFormat(std::uint64_t at) {
  padTo(at);
  const AudioFormat& audio = audio_.present() ? audio_ : silentAudioFormat();
  const auto formatSize = static_cast<std::uint32_t>(kWaveFormatSize + audio.extra.size());
  std::vector<std::uint8_t> chunk(kChunkHeaderSize + riffPadded(formatSize), 0);
  byteCodec_.encodeInto(kTagStreamFormat, chunk.data());
  byteCodec_.encodeInto(formatSize, chunk.data() + 4);  // cbSize + 18
  std::uint8_t* format = chunk.data() + kChunkHeaderSize;
  encode16Into(audio.formatTag, format + kWfFormatTag);                       // wFormatTag
  encode16Into(audio.channels, format + kWfChannels);                         // nChannels
  byteCodec_.encodeInto(audio.sampleRate, format + kWfSamplesPerSec);         // nSamplesPerSec
  byteCodec_.encodeInto(audio.bytesPerSecond, format + kWfAvgBytesPerSec);    // nAvgBytesPerSec
  encode16Into(audio.blockAlign, format + kWfBlockAlign);                     // nBlockAlign
  encode16Into(audio.bitsPerSample, format + kWfBitsPerSample);               // wBitsPerSample
  encode16Into(static_cast<std::uint16_t>(audio.extra.size()), format + kWfExtensionSize);  // cbSize
  std::copy(audio.extra.begin(), audio.extra.end(), format + kWaveFormatSize);
  const bool ok = file_.put(at, chunk.data(), static_cast<std::uint32_t>(chunk.size()));
  position_ += chunk.size();
  return ok;
}

bool AviWriter::padTo(std::uint64_t target) {
  if (target > position_) return writeFiller(target);
  return file_.failure().empty();
}

bool AviWriter::writeFiller(std::uint64_t target) {
  const auto payload = static_cast<std::uint32_t>(target - position_ - kChunkHeaderSize);
  put32(position_, kTagJunk);
  put32(position_ + 4, payload);
  if (payload > kFillerNoteMinPayload) {
    std::uint8_t note[kNoteBlockSize] = {};
    std::memcpy(note, kNoteText, sizeof(kNoteText));  // the text and its NUL
    file_.put(position_ + kFillerNoteOffset, note, kNoteBlockSize);
  }
  // The rest of the payload is zero.
  file_.zeroTo(target);
  position_ = target;
  return file_.failure().empty();
}

bool AviWriter::addIndexEntry(const IndexEntry& entry) {
  if (count_ == capacity_ && !growIndex(growthStep_)) return false;
  entries_.push_back(entry);
  ++count_;
  return true;
}

// The index grows by a fixed step of entries; the storage behind it grows
// geometrically (up to the stored-entry bound), so that a long preview does
// not copy its whole index at every step. When that fails the old storage
// stays as it was.
bool AviWriter::growIndex(std::uint32_t entriesToAdd) {
  const std::uint64_t wanted = std::uint64_t{capacity_} + entriesToAdd;
  if (wanted > kMaxStoredIndexEntries) return false;
  try {
    if (wanted > entries_.capacity()) {
      const std::uint64_t doubled = std::min<std::uint64_t>(2 * std::uint64_t{entries_.capacity()}, kMaxStoredIndexEntries);
      entries_.reserve(static_cast<std::size_t>(std::max(wanted, doubled)));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = static_cast<std::uint32_t>(wanted);
  return true;
}

bool AviWriter::put32(std::uint64_t offset, std::uint32_t value) {
  std::uint8_t bytes[4];
  byteCodec_.encodeInto(value, bytes);
  return file_.put(offset, bytes, 4);
}
