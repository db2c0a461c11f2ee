#include "writer/avi_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "source/chunk_scanner.h"
#include "writer/avi_layout.h"

namespace {

// The index is rebuilt from chunk headers read back in blocks of this size.
constexpr std::uint32_t kReadBackSize = 1u << 20;

// A frame rate counts as a whole number once its fractional part is within
// this distance of 0: the single-precision value nearest 0.0001, widened.
constexpr double kWholeThreshold = static_cast<double>(0.0001f);  // 9.99999974737875e-05
constexpr double kLargest32 = 4294967295.0;

std::uint32_t audioBytesPerSecond(std::uint32_t bitrate) {
  return bitrate / kBitrateUnit * kBytesPerSecondPerKbit;
}

}  // namespace

AviWriter::AviWriter(FileHandles& handles)
    : position_(kFirstChunkPosition), growthStep_(kIndexGrowthStep), file_(handles.output) {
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

void AviWriter::setAudioBitrate(std::uint32_t bitrate) { audioBitrate_ = bitrate; }

void AviWriter::setSampleRate(std::uint32_t sampleRate) { sampleRate_ = sampleRate; }

// The header is staged whole and written in one block. A put does nothing
// once a write has failed, so the steps run straight through and the final
// flush reports the outcome.
bool AviWriter::writeHeader() {
  if (!file_.failure().empty()) return false;
  put32(kRiffTagOffset, kRiffTag);
  // The RIFF size at 4 is never written and stays 0; players accept that.
  put32(kRiffFormOffset, kAviForm);
  put32(kHeaderListOffset, kTagList);
  put32(kHeaderListSizeOffset, kHeaderListSize);
  put32(kHeaderListTypeOffset, kListHeader);
  put32(kMainHeaderOffset, kTagMainHeader);
  put32(kMainHeaderSizeOffset, kMainHeaderSize);
  // dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity stay 0.
  put32(kMainHeaderFlagsOffset, kMainHeaderHasIndex);  // dwFlags
  // dwTotalFrames, dwInitialFrames, dwStreams, dwSuggestedBufferSize,
  // dwWidth, dwHeight and dwReserved stay 0: the stream descriptors carry
  // size and rate.

  put32(kVideoListOffset, kTagList);
  put32(kVideoListSizeOffset, kVideoListSize);
  put32(kVideoListTypeOffset, kListStream);
  position_ = kVideoStreamHeaderOffset;
  writeStreamHeader(position_, kStreamTypeVideo, codec_, scale_, rate_);
  writeVideoFormat(position_);
  padTo(kVideoFillerEnd);

  // Without audio the audio stream list is turned into a filler of the same
  // size: players refuse a file whose audio format says 0 samples per second,
  // and skip a JUNK chunk.
  const bool hasAudio = audioBitrate_ != 0 || sampleRate_ != 0 || audioFormat_.present();
  put32(kAudioListOffset, hasAudio ? kTagList : kTagJunk);
  put32(kAudioListSizeOffset, kAudioListSize);
  put32(kAudioListTypeOffset, kListStream);
  position_ += kAudioStreamHeaderOffset - kAudioListOffset;  // past "LIST", its size and "strl"
  if (audioFormat_.present()) {
    writeStreamHeader(position_, kStreamTypeAudio, 0, audioFormat_.scale, audioFormat_.rate);
    put32(kAudioStreamHeaderOffset + kStrhSampleSize, audioFormat_.sampleSize);  // dwSampleSize
    writeFoundAudioFormat(position_);
  } else {
    // With dwScale 1, dwRate is the audio's bytes per second.
    writeStreamHeader(position_, kStreamTypeAudio, 0, 1, audioBytesPerSecond(audioBitrate_));
    writeAudioFormat(position_);
  }
  padTo(kAudioFillerEnd);

  put32(kExtendedListOffset, kTagList);
  put32(kExtendedListSizeOffset, kExtendedListSize);
  put32(kExtendedListTypeOffset, kListExtended);
  put32(kExtendedHeaderOffset, kTagExtendedHeader);
  put32(kExtendedHeaderSizeOffset, kExtendedHeaderSize);
  // The dmlh content, dwTotalFrames included, stays 0.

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
  const std::uint64_t padded = std::uint64_t{length} + (length & 1u);
  const std::uint64_t chunkEnd = std::uint64_t{position_} + kChunkHeaderSize + padded;
  const std::uint64_t indexEnd = chunkEnd + kChunkHeaderSize + std::uint64_t{kIndexEntrySize} * (count() + 1);
  if (indexEnd > kMaxOutputSize) return file_.fail("the preview would pass the 4 GiB offset limit of an AVI file");

  const fourcc tag = kind == ChunkKind::Audio ? kTagAudio : kTagVideoCompressed;
  std::uint8_t header[kChunkHeaderSize];
  byteCodec_.encodeInto(tag, header);         // ckid
  byteCodec_.encodeInto(length, header + 4);  // ckSize: the payload without its pad byte
  file_.put(position_, header, kChunkHeaderSize);
  file_.put(std::uint64_t{position_} + kChunkHeaderSize, payload, length);
  if (padded != length) {
    // RIFF chunks start at even offsets; the pad byte is zero.
    const std::uint8_t pad = 0;
    file_.put(std::uint64_t{position_} + kChunkHeaderSize + length, &pad, 1);
  }
  if (!file_.failure().empty()) return false;

  IndexEntry entry;
  entry.chunkId = tag;
  entry.flags = kind == ChunkKind::Keyframe ? kIndexKeyframeFlag : 0;
  entry.offset = position_ - kMovieBase;
  entry.size = length;
  // Once an entry finds no room, this and every later chunk is indexed from
  // its header in the file when the index is written.
  if (unstoredCount_ > 0 || !addIndexEntry(entry)) recordUnstored(position_);

  position_ = static_cast<std::uint32_t>(chunkEnd);
  return true;
}

bool AviWriter::finish() {
  if (!file_.failure().empty()) return false;
  // LIST size: from the "movi" fourcc to the end of the last chunk, its pad
  // byte included.
  put32(kMovieListSizeOffset, position_ - kMovieBase);
  indexPosition_ = position_;
  put32(indexPosition_, kTagIndex);
  put32(std::uint64_t{indexPosition_} + 4, kIndexEntrySize * count());
  std::uint64_t at = std::uint64_t{indexPosition_} + 8;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const IndexEntry& e = entries_[i];
    std::uint8_t record[kIndexEntrySize];
    byteCodec_.encodeInto(e.chunkId, record);     // ckid
    byteCodec_.encodeInto(e.flags, record + 4);   // dwFlags
    byteCodec_.encodeInto(e.offset, record + 8);  // dwChunkOffset, from "movi"
    byteCodec_.encodeInto(e.size, record + 12);   // dwChunkLength
    if (!file_.put(at, record, kIndexEntrySize)) return false;
    at += kIndexEntrySize;
  }
  if (unstoredCount_ > 0 && !writeRebuiltEntries(at)) return false;
  return file_.flush();
}

void AviWriter::recordUnstored(std::uint32_t chunkPosition) {
  if (unstoredCount_ == 0) unstoredStart_ = chunkPosition;
  ++unstoredCount_;
}

// Walks the movie chunks from the first unstored one, reading their headers
// and first data bytes back from the file in large blocks, and writes their
// entries from `at` on. The chunks were written by this writer, so their
// sizes lead from one header to the next. A video chunk is a keyframe when
// its data, and past a short chunk's end the bytes that follow it, pass the
// codec's keyframe rule, as they did when the chunk was found.
bool AviWriter::writeRebuiltEntries(std::uint64_t at) {
  if (!file_.flush()) return false;
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kReadBackSize]);
  if (!block) return file_.fail(std::strerror(ENOMEM));
  constexpr std::uint32_t kLookedAt = kChunkHeaderSize + kKeyframeRuleBytes;
  std::uint64_t blockStart = 0;
  std::uint32_t blockCount = 0;
  std::uint64_t chunk = unstoredStart_;
  for (std::uint32_t i = 0; i < unstoredCount_; ++i) {
    if (chunk < blockStart || chunk + kLookedAt > blockStart + blockCount) {
      blockStart = chunk;
      blockCount = 0;
      while (blockCount < kLookedAt) {
        const std::int64_t got = file_.readBack(blockStart + blockCount, block.get() + blockCount, kReadBackSize - blockCount);
        if (got < 0) return file_.fail(std::string("cannot read the preview back for its index: ") + std::strerror(errno));
        if (got == 0) break;
        blockCount += static_cast<std::uint32_t>(got);
      }
      if (blockCount < kChunkHeaderSize) {
        return file_.fail("cannot read the preview back for its index: it is shorter than written");
      }
    }
    const std::uint8_t* header = block.get() + (chunk - blockStart);
    const std::uint32_t length = byteCodec_.decode(header + 4);
    const auto available = static_cast<std::uint32_t>(blockStart + blockCount - chunk - kChunkHeaderSize);
    const bool keyframe = byteCodec_.decode(header) == kTagVideoCompressed &&
                          isKeyframeData(codec_, header + kChunkHeaderSize, available, length);
    std::uint8_t record[kIndexEntrySize];
    byteCodec_.encodeInto(byteCodec_.decode(header), record);                           // ckid
    byteCodec_.encodeInto(keyframe ? kIndexKeyframeFlag : 0, record + 4);                // dwFlags
    byteCodec_.encodeInto(static_cast<std::uint32_t>(chunk - kMovieBase), record + 8);  // dwChunkOffset
    byteCodec_.encodeInto(length, record + 12);                                          // dwChunkLength
    if (!file_.put(at, record, kIndexEntrySize)) return false;
    at += kIndexEntrySize;
    chunk += kChunkHeaderSize + std::uint64_t{length} + (length & 1u);
  }
  return true;
}

// A stream header chunk "strh" with the four fields a preview sets. The rest
// stays 0: dwFlags, wPriority, wLanguage, dwInitialFrames, dwStart, dwLength
// (players count the index), dwSuggestedBufferSize, dwQuality, dwSampleSize
// (also for audio: MP3 frames vary in size) and rcFrame.
bool AviWriter::writeStreamHeader(std::uint32_t at, fourcc type, fourcc handler, std::uint32_t scale,
                                  std::uint32_t rate) {
  padTo(at);
  std::uint8_t chunk[kStreamHeaderChunkSize] = {};
  byteCodec_.encodeInto(kTagStreamHeader, chunk);
  byteCodec_.encodeInto(kStreamHeaderSize, chunk + 4);
  byteCodec_.encodeInto(type, chunk + kStrhType);        // fccType
  byteCodec_.encodeInto(handler, chunk + kStrhHandler);  // fccHandler
  byteCodec_.encodeInto(scale, chunk + kStrhScale);      // dwScale
  byteCodec_.encodeInto(rate, chunk + kStrhRate);        // dwRate: dwRate / dwScale per second
  const bool ok = file_.put(at, chunk, kStreamHeaderChunkSize);
  position_ += kStreamHeaderChunkSize;
  return ok;
}

// biBitCount, biSizeImage, biClrUsed and biClrImportant stay 0.
bool AviWriter::writeVideoFormat(std::uint32_t at) {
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

// wBitsPerSample stays 0. Of the MPEGLAYER3WAVEFORMAT extension only
// nBlockSize is set, to 1; wID, fdwFlags, nFramesPerBlock and nCodecDelay
// stay 0: the MP3 frames carry their own sizes.
bool AviWriter::writeAudioFormat(std::uint32_t at) {
  padTo(at);
  std::uint8_t chunk[kAudioFormatChunkSize] = {};
  byteCodec_.encodeInto(kTagStreamFormat, chunk);
  byteCodec_.encodeInto(kAudioFormatSize, chunk + 4);  // cbSize + 18
  std::uint8_t* format = chunk + 8;
  encode16Into(kFormatTagMp3, format + kWfFormatTag);                                     // wFormatTag
  encode16Into(kAudioChannels, format + kWfChannels);                                     // nChannels
  byteCodec_.encodeInto(sampleRate_, format + kWfSamplesPerSec);                          // nSamplesPerSec
  byteCodec_.encodeInto(audioBytesPerSecond(audioBitrate_), format + kWfAvgBytesPerSec);  // nAvgBytesPerSec
  encode16Into(kAudioBlockAlign, format + kWfBlockAlign);                                 // nBlockAlign
  encode16Into(kMp3ExtensionSize, format + kWfExtensionSize);                             // cbSize
  encode16Into(kMp3BlockSizeValue, format + kMp3BlockSize);                               // nBlockSize
  const bool ok = file_.put(at, chunk, kAudioFormatChunkSize);
  position_ += kAudioFormatChunkSize;
  return ok;
}

// A WAVEFORMATEX and its cbSize extra bytes, as the AudioFormat has them;
// an odd chunk gets its zero pad byte.
bool AviWriter::writeFoundAudioFormat(std::uint32_t at) {
  padTo(at);
  const AudioFormat& a = audioFormat_;
  const auto size = static_cast<std::uint32_t>(kWaveFormatSize + a.extra.size());
  std::vector<std::uint8_t> chunk(kChunkHeaderSize + size + (size & 1u), 0);
  byteCodec_.encodeInto(kTagStreamFormat, chunk.data());
  byteCodec_.encodeInto(size, chunk.data() + 4);
  std::uint8_t* format = chunk.data() + kChunkHeaderSize;
  encode16Into(a.formatTag, format + kWfFormatTag);                         // wFormatTag
  encode16Into(a.channels, format + kWfChannels);                           // nChannels
  byteCodec_.encodeInto(a.sampleRate, format + kWfSamplesPerSec);           // nSamplesPerSec
  byteCodec_.encodeInto(a.bytesPerSecond, format + kWfAvgBytesPerSec);      // nAvgBytesPerSec
  encode16Into(a.blockAlign, format + kWfBlockAlign);                       // nBlockAlign
  encode16Into(a.bitsPerSample, format + kWfBitsPerSample);                 // wBitsPerSample
  encode16Into(static_cast<std::uint16_t>(a.extra.size()), format + kWfExtensionSize);  // cbSize
  std::copy(a.extra.begin(), a.extra.end(), format + kWaveFormatSize);
  const bool ok = file_.put(at, chunk.data(), static_cast<std::uint32_t>(chunk.size()));
  position_ += static_cast<std::uint32_t>(chunk.size());
  return ok;
}

bool AviWriter::padTo(std::uint32_t target) {
  if (target > position_) return writeFiller(target);
  return file_.failure().empty();
}

bool AviWriter::writeFiller(std::uint32_t target) {
  const std::uint32_t payload = target - position_ - kChunkHeaderSize;
  put32(position_, kTagJunk);
  put32(std::uint64_t{position_} + 4, payload);
  if (payload > kFillerNoteMinPayload) {
    std::uint8_t note[kNoteBlockSize] = {};
    std::memcpy(note, kNoteText, sizeof(kNoteText));  // the text and its NUL
    file_.put(std::uint64_t{position_} + kFillerNoteOffset, note, kNoteBlockSize);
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
