// SPDX-License-Identifier: GPL-2.0-or-later
// The preview writer: lays out the fixed 6156-byte AVI header with the
// stream descriptors of one video and one audio stream, appends the movie
// chunks the run keeps, and ends the file with the movie list size, the
// idx1 index and the stated lengths (frame and stream counts, picture size,
// frame period, each stream's length). A preview that passes 1 GiB goes on
// in OpenDML segments (writer/odml_layout.h).
//
// Calling order: construct, the four setters, writeHeader once, appendChunk
// for each chunk kept (in source order), finish once. The order is not
// enforced.
//
// Every write is checked. The first failed write makes that operation and
// every later one return false; failure() then says why. The writer prints
// nothing.
//
// Output is staged in memory (writer/staged_file.h) and written in large
// blocks, each field still landing at its fixed offset; bytes the layout
// leaves empty are written as zeros. Staged bytes reach the file at the
// latest in finish, so a writer destroyed without finish may leave its last
// chunks unwritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "common/byte_codec.h"
#include "common/fourcc.h"
#include "source/chunk_tags.h"
#include "writer/bit_list.h"
#include "writer/odml_layout.h"
#include "writer/staged_file.h"

// One AVIINDEXENTRY of the idx1 index, in the order of the file's 16 bytes.
struct IndexEntry {
  fourcc chunkId = 0;       // ckid: "00dc" or "01wb"
  std::uint32_t flags = 0;  // dwFlags: 16 (AVIIF_KEYFRAME) for a keyframe
  std::uint32_t offset = 0; // dwChunkOffset: the chunk's tag offset minus its movie list's "movi"
  std::uint32_t size = 0;   // dwChunkLength: the payload length
};

class AviWriter {
 public:
  // Writes only `outputFd`, which it never closes. A segment holds up to
  // `segmentLimit` bytes (1 GiB; smaller only to show segments in small
  // files).
  explicit AviWriter(int outputFd, std::uint64_t segmentLimit = kSegmentLimit);
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  void setCodec(fourcc codec);
  void setFrameSize(std::uint32_t width, std::uint32_t height);
  // Stores frames per second as rate / scale with a power-of-ten scale.
  void setFrameRate(double framesPerSecond);
  // The audio stream's descriptors; a format that is not present() makes a
  // preview without audio.
  void setAudioFormat(const AudioFormat& format);

  // Writes the whole 6156-byte header; position() is 6156 afterwards.
  bool writeHeader();
  // Writes one movie chunk at position() ("00dc" for video, "01wb" for
  // audio) and records its index entry. `payload` holds `length` bytes.
  bool appendChunk(const std::uint8_t* payload, std::uint32_t length, ChunkKind kind);
  // Writes the movie list size, the indexes and the stated lengths, and
  // flushes.
  bool finish();

  std::uint32_t rate() const { return rate_; }
  std::uint32_t scale() const { return scale_; }
  std::uint64_t position() const { return position_; }
  // Index entries of the current segment (of the whole preview under 1 GiB).
  std::uint32_t count() const { return count_ + unstoredCount_; }
  std::uint32_t capacity() const { return capacity_; }
  // RIFF segments begun: 1, and more once the preview passes 1 GiB.
  std::uint32_t segments() const { return segmentCount_; }
  // The i-th index entry held in memory: i < count() and i < capacity().
  const IndexEntry& entry(std::uint32_t i) const { return entries_[i]; }
  // The reason of the first failure (strerror text), empty while all is well.
  const std::string& failure() const { return file_.failure(); }

 private:
  // What a closed segment leaves for the super indexes: where its standard
  // indexes are, their sizes and how much of each stream they cover.
  struct SegmentRecord {
    std::uint64_t videoIndexAt = 0;
    std::uint32_t videoIndexSize = 0;
    std::uint32_t videoDuration = 0;
    std::uint64_t audioIndexAt = 0;
    std::uint32_t audioIndexSize = 0;
    std::uint32_t audioDuration = 0;
  };

  // Descriptor chunks and fillers of the header, each at file offset `at`
  // (or up to `target`), advancing position_.
  bool writeStreamHeader(std::uint64_t at, fourcc type, fourcc handler, std::uint32_t scale, std::uint32_t rate,
                         std::uint32_t sampleSize,
                         std::uint32_t start = 0);
  bool writeVideoFormat(std::uint64_t at);
  bool writeAudioFormat(std::uint64_t at);
  bool padTo(std::uint64_t target);
  bool writeFiller(std::uint64_t target);

  // Index storage: false when the storage is full and cannot grow.
  bool addIndexEntry(const IndexEntry& entry);
  bool growIndex(std::uint32_t entriesToAdd);
  // Chunks appended after the first one whose entry found no room: their
  // entries are rebuilt by reading their headers back from the file, with
  // the keyframe bit kept for each, so that memory does not grow with their
  // number.
  void recordUnstored(std::uint64_t chunkPosition, bool keyframe);
  // Calls `visit` with every index entry of the current segment, in order.
  template <typename Visit>
  bool forEachEntry(Visit visit);

  // The idx1 index of the first segment at position_.
  bool writeLegacyIndex();
  // Segments: the standard indexes that end a segment's movie list, the
  // close of a segment, the start of the next.
  bool writeStandardIndexes(SegmentRecord& record);
  bool writeStandardIndex(fourcc indexTag, fourcc chunkId, std::uint32_t entries, std::uint64_t& at,
                          std::uint32_t& size);
  bool closeSegment();
  bool beginSegment();
  bool writeSuperIndex(std::uint64_t at, std::uint64_t end, fourcc chunkId, bool video);
  // The stated lengths of the main header, the streams and dmlh.
  bool writeLengths();
  std::uint32_t audioLength(std::uint64_t chunks, std::uint64_t bytes) const;
  std::uint64_t audioFillerOffset() const;
  std::uint32_t superIndexCapacity() const;

  // A 32-bit field at an absolute file offset.
  bool put32(std::uint64_t offset, std::uint32_t value);

  std::uint32_t rate_ = 0;
  std::uint32_t scale_ = 1;
  AudioFormat audio_;
  std::uint32_t height_ = 0;
  std::uint32_t width_ = 0;
  fourcc codec_ = 0;
  std::uint64_t position_;
  std::vector<IndexEntry> entries_;  // the first count_ entries of the segment, room for capacity_
  std::uint32_t capacity_ = 0;
  std::uint32_t growthStep_;
  std::uint32_t count_ = 0;
  ByteCodec byteCodec_;

  std::uint64_t unstoredStart_ = 0;  // file offset of the first unstored chunk
  std::uint32_t unstoredCount_ = 0;
  BitList unstoredKeyframes_;  // one bit per unstored chunk

  // The current segment: its RIFF tag, its "movi", and what it holds.
  std::uint64_t segmentLimit_;
  std::uint64_t segmentStart_ = 0;
  std::uint64_t movieBase_;
  std::uint32_t segmentVideo_ = 0;
  std::uint32_t segmentAudio_ = 0;
  std::uint64_t segmentAudioBytes_ = 0;
  std::vector<SegmentRecord> segments_;  // the closed ones
  std::uint32_t segmentCount_ = 1;

  // The whole preview, for the stated lengths.
  std::uint64_t videoFrames_ = 0;
  std::uint64_t firstSegmentVideoFrames_ = 0;
  std::uint64_t audioChunks_ = 0;
  std::uint64_t audioBytes_ = 0;
  std::uint32_t largestChunk_ = 0;

  StagedFile file_;  // every byte of the output goes through it
};
