// The preview writer: lays out the fixed 6156-byte AVI header with the
// stream descriptors of one video and one audio stream, appends the movie
// chunks the run keeps, and ends the file with the movie list size and the
// idx1 index.
//
// Calling order: construct, the five setters, writeHeader once, appendChunk
// for each chunk kept (in source order), finish once. The order is not
// enforced.
//
// Every write is checked. The first failed write (or a file that would pass
// the 32-bit offsets of AVI) makes that operation and every later one return
// false; failure() then says why. The writer prints nothing.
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
#include "common/file_handles.h"
#include "common/fourcc.h"
#include "source/byte_codec.h"
#include "source/chunk_tags.h"
#include "writer/staged_file.h"

// One AVIINDEXENTRY of the idx1 index, in the order of the file's 16 bytes.
struct IndexEntry {
  fourcc chunkId = 0;       // ckid: "00dc" or "01wb"
  std::uint32_t flags = 0;  // dwFlags: 16 (AVIIF_KEYFRAME) for a keyframe
  std::uint32_t offset = 0; // dwChunkOffset: the chunk's tag offset minus 6152
  std::uint32_t size = 0;   // dwChunkLength: the payload length
};

class AviWriter {
 public:
  // Touches no file; only handles.output is ever written.
  explicit AviWriter(FileHandles& handles);
  virtual ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  void setCodec(fourcc codec);
  void setFrameSize(std::uint32_t width, std::uint32_t height);
  // Stores frames per second as rate / scale with a power-of-ten scale.
  void setFrameRate(double framesPerSecond);
  // kbit/s times 1024 (131072 is 128 kbit/s); 0 without audio.
  void setAudioBitrate(std::uint32_t bitrate);
  // Hz; 0 without audio.
  void setSampleRate(std::uint32_t sampleRate);
  // The audio stream as found; once given, its strh and strf are written
  // from it instead of from the bitrate and sample rate.
  void setAudioFormat(const AudioFormat& format) { audioFormat_ = format; }

  // Writes the whole 6156-byte header; position() is 6156 afterwards.
  bool writeHeader();
  // Writes one movie chunk at position() ("00dc" for video, "01wb" for
  // audio) and records its index entry. `payload` holds `length` bytes.
  bool appendChunk(const std::uint8_t* payload, std::uint32_t length, ChunkKind kind);
  // Writes the movie list size and the idx1 index, and flushes.
  bool finish();

  std::uint32_t rate() const { return rate_; }
  std::uint32_t scale() const { return scale_; }
  std::uint32_t position() const { return position_; }
  std::uint32_t count() const { return count_ + unstoredCount_; }
  std::uint32_t capacity() const { return capacity_; }
  // The i-th index entry held in memory: i < count() and i < capacity().
  const IndexEntry& entry(std::uint32_t i) const { return entries_[i]; }
  // The reason of the first failure (strerror text), empty while all is well.
  const std::string& failure() const { return file_.failure(); }

 private:
  // Descriptor chunks and fillers of the header, each at file offset `at`
  // (or up to `target`), advancing position_.
  bool writeStreamHeader(std::uint32_t at, fourcc type, fourcc handler, std::uint32_t scale, std::uint32_t rate);
  bool writeVideoFormat(std::uint32_t at);
  bool writeAudioFormat(std::uint32_t at);
  bool writeFoundAudioFormat(std::uint32_t at);
  bool padTo(std::uint32_t target);
  bool writeFiller(std::uint32_t target);

  // Index storage: false when the storage is full and cannot grow.
  bool addIndexEntry(const IndexEntry& entry);
  bool growIndex(std::uint32_t entriesToAdd);
  // Chunks appended after the first one whose entry found no room: their
  // entries are rebuilt by reading their headers back from the file, and
  // their keyframe flags by judging their data there by the codec's
  // keyframe rule again, so that memory does not grow with their number.
  void recordUnstored(std::uint32_t chunkPosition);
  bool writeRebuiltEntries(std::uint64_t at);

  // A 32-bit field at an absolute file offset.
  bool put32(std::uint64_t offset, std::uint32_t value);

  std::uint32_t rate_ = 0;
  std::uint32_t scale_ = 1;
  std::uint32_t audioBitrate_ = 0;
  std::uint32_t sampleRate_ = 0;
  AudioFormat audioFormat_;
  std::uint32_t height_ = 0;
  std::uint32_t width_ = 0;
  fourcc codec_ = 0;
  std::uint32_t position_;
  std::uint32_t indexPosition_ = 0;
  std::vector<IndexEntry> entries_;  // the first count_ entries, room for capacity_
  std::uint32_t capacity_ = 0;
  std::uint32_t growthStep_;
  std::uint32_t count_ = 0;
  ByteCodec byteCodec_;

  std::uint32_t unstoredStart_ = 0;  // file offset of the first unstored chunk
  std::uint32_t unstoredCount_ = 0;

  StagedFile file_;  // every byte of the output goes through it
};
