// SPDX-License-Identifier: GPL-2.0-or-later
// The run's input and every read of it. Reads are positioned: each caller
// asks for bytes at an absolute 64-bit offset. Underneath, a read buffer of
// the input serves small reads and the scanner's windows, so that a search
// and the chunk read that follows it do not read the same bytes twice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/report.h"

#include "common/fourcc.h"

constexpr std::uint32_t kWindowSize = 8192;
constexpr std::uint32_t kWindowOverlap = 16;
constexpr std::uint32_t kHeaderProbeSize = 512;
// No offset: every input offset is 64-bit and no file reaches this one.
constexpr std::uint64_t kNotFound = ~std::uint64_t{0};

// A block returned by readAt: `length` bytes allocated, `count` of them read.
struct ReadBlock {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t length = 0;
  std::uint32_t count = 0;
};

// The opened input, which owns its descriptor, and every read of it. Small
// reads and the scanner's windows are served from a read buffer that
// follows the scan; the buffer is a cache, so the reads count as const.
// Every read takes the offset first, then the length.
class InputFile {
 public:
  // No file: size 0, every read empty.
  InputFile() = default;
  // Takes `fd` over, an input `size` bytes long.
  InputFile(int fd, std::uint64_t size);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The open descriptor, for those that keep other output away from it.
  int descriptor() const { return fd_; }
  std::uint64_t size() const { return size_; }

  ReadBlock readAt(std::uint64_t offset, std::uint32_t length) const;

  // Zero-copy access for the scanner: points at up to `length` bytes at
  // `offset`; `count` tells how many are inside the input. The pointer is
  // valid until the next access to this input.
  const std::uint8_t* viewAt(std::uint64_t offset, std::uint32_t length, std::uint32_t& count) const;

  // Offset of the first non-zero byte of the input, or kNotFound. Found
  // once: a zero-filled head of gigabytes is read a single time, however
  // many readers ask where the data begins.
  std::uint64_t findDataStart() const;

  // The AVI header at offset 0, read at fixed offsets (bytes past the end of
  // a short input read as zero).
  bool hasAviHeader() const;
  std::uint16_t headerWidth() const;
  std::uint16_t headerHeight() const;
  double headerFrameRate() const;
  // The video compression code (fourcc) of the header's bitmap format, when
  // the first stream is video and its format stands where the fixed offsets
  // expect it; false when the header is laid out otherwise and names no code
  // here.
  bool headerCompression(fourcc& code) const;

  // The `length` bytes at `offset` where the read buffer holds them all,
  // else null; valid until the next access to this input. Never reads the
  // file.
  const std::uint8_t* bufferedBytes(std::uint64_t offset, std::uint32_t length) const;

 private:
  std::uint32_t clampToInput(std::uint64_t offset, std::uint32_t length) const;
  bool buffered(std::uint64_t offset, std::uint32_t count) const;
  void refill(std::uint64_t offset) const;
  ReadBlock headerBlock() const;
  std::uint64_t scanForDataStart() const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  // The input from bufferStart_ on, bufferCount_ bytes.
  mutable std::unique_ptr<std::uint8_t[]> buffer_;
  mutable std::uint64_t bufferStart_ = 0;
  mutable std::uint32_t bufferCount_ = 0;
  mutable std::optional<std::uint64_t> dataStart_;
};

// Opens the input read-only and tells its path and size. Refuses (telling
// the cause, and nothing returned) a path that is missing, cannot be opened
// or is not a regular file with a size.
std::optional<InputFile> openInput(const std::string& path, Report& report);
