// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the fuzz targets: the input file served from memory, plain
// reference versions of the scanner's searches, and a reader that checks a
// finished preview against the chunks that were put into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "source/chunk_tags.h"
#include "source/input_file.h"

// Aborts with a message: libFuzzer then saves the input that caused it.
[[noreturn]] void fuzzFailure(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                            \
  do {                                                                   \
    if (!(condition)) fuzzFailure(#condition, __FILE__, __LINE__);       \
  } while (0)

// Points standard output at /dev/null: the program reports every stage and
// every chunk there, which would drown the fuzzer's own lines.
void silenceStandardOutput();

// A memory-backed file (memfd) whose contents are replaced for each input.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  void replace(const std::uint8_t* bytes, std::size_t size);
  std::vector<std::uint8_t> contents() const;
  int fd() const { return fd_; }
  // A path that opens this same file ("/proc/self/fd/N").
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Replaces the memory input with `bytes` and opens it as an input.
InputFile openMemoryInput(MemoryFile& file, const std::uint8_t* bytes, std::size_t size);

std::uint32_t le32(const std::uint8_t* bytes);

// The codec of the table that a settings byte chooses.
fourcc codecFromByte(std::uint8_t choice);

// A fuzz input split in two: its first bytes choose the settings (zeros
// where the input is shorter), the rest is the file.
struct SplitInput {
  std::vector<std::uint8_t> prefix;
  const std::uint8_t* file;
  std::uint32_t size;
};
SplitInput splitInput(const std::uint8_t* data, std::size_t length, std::size_t prefixSize);

// Byte-at-a-time versions of the searches over the whole file held in
// `bytes`: every offset is tested against the file's own bounds, with no
// windows. The windowed scanner must give the same answers.
struct ReferenceScan {
  const std::uint8_t* bytes;
  std::uint32_t size;
  fourcc codec;

  bool keyframeByCodec(std::uint32_t at) const;
  bool keyframeByFirstByte(std::uint32_t at) const;
  bool isIndex(std::uint32_t at) const;
  bool isStreamZeroVideo(std::uint32_t at) const;

  ChunkRef nthKeyframe(std::uint32_t dataStart, std::int32_t n) const;
  ChunkRef nextKeyframe(std::uint32_t from) const;
  ChunkRef nextChunk(std::uint32_t from, ChunkKind& kind) const;
  // The chunk after the one of `kind` at `current`, as the copy loop walks.
  ChunkRef chunkAfter(ChunkRef current, ChunkKind kind, ChunkKind& nextKind) const;
  // The span of the last chunk when its declared size ends the file, else 0
  // with `whole` false.
  std::uint32_t lastChunkSpan(ChunkRef ref, bool& whole) const;

  // Helpers of the above.
  bool classifyAt(std::uint32_t at, std::uint32_t available, ChunkKind& kind) const;
  std::uint64_t segmentAfter(ChunkRef index) const;
  ChunkRef exactlyAt(std::uint64_t at, ChunkKind& kind) const;
  ChunkRef atEnd(ChunkRef ref, std::uint32_t declared, ChunkKind& kind) const;
};

// One chunk as appended to a writer.
struct AppendedChunk {
  ChunkKind kind;
  std::vector<std::uint8_t> payload;
};

// Checks a finished preview file: the fixed header's frame, every movie chunk
// at an even offset with the tag, size, payload and zero pad byte of the
// chunk appended in its place, the movie list size, the idx1 index entry by
// entry (tag, flags, offset, size), and the file length 6156 + chunks + 8 +
// 16 per entry. `audio` tells whether the audio stream list is present.
void checkPreviewFile(const std::vector<std::uint8_t>& file, const std::vector<AppendedChunk>& chunks, bool audio);
