// The run's two files and every read of the input. Reads are positioned:
// each caller asks for bytes at an absolute offset. Underneath, a sliding
// read-only mapping of the input serves them, so that a search and the chunk
// read that follows it do not copy the same bytes out of the file twice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/file_handles.h"

constexpr std::uint32_t kWindowSize = 8192;
constexpr std::uint32_t kWindowOverlap = 16;
constexpr std::uint32_t kHeaderProbeSize = 512;
constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// Offsets are 32-bit and kNotFound is all ones, so the last byte that can be
// addressed is at 0xFFFFFFFD: larger inputs are scanned up to this length.
constexpr std::uint64_t kMaxScanSize = 0xFFFFFFFEull;

FileHandles& fileHandles();

// A block returned by readAt: `length` bytes allocated, `count` of them read.
struct ReadBlock {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t length = 0;
  std::uint32_t count = 0;
};

// Opens the input read-only, records its size and prints the size lines.
// Refuses (with a message) a path that is missing or not a regular file.
bool openInput(const std::string& path);

// Creates or truncates the output (mode 0600 when new). Refuses without
// touching the file when the path names the open input itself.
bool openOutput(const std::string& path);

// The input's size as scanned (at most kMaxScanSize) and as it really is.
std::uint32_t inputSize();
std::uint64_t inputTrueSize();

ReadBlock readAt(std::uint32_t length, std::uint32_t offset);

// Zero-copy access for the scanner: points at up to `length` bytes at
// `offset`; `count` tells how many are inside the input. The pointer is valid
// until the next input access.
const std::uint8_t* viewAt(std::uint32_t offset, std::uint32_t length, std::uint32_t& count);

// Offset of the first non-zero byte of the input, or kNotFound.
std::uint32_t findDataStart();

// The AVI header at offset 0, read at fixed offsets (bytes past the end of a
// short input read as zero).
bool hasAviHeader();
std::uint16_t headerWidth();
std::uint16_t headerHeight();
double headerFrameRate();
