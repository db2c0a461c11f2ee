// SPDX-License-Identifier: GPL-2.0-or-later
// Builds input files in memory: a list of chunks in, raw bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_bytes.h"

class ChunkFixture {
 public:
  // Leading bytes (zeros, a header, anything) before the first chunk.
  ChunkFixture& raw(const Bytes& bytes);
  ChunkFixture& zeros(std::uint32_t count);
  // A chunk with its tag, a declared size equal to the payload length (or
  // `declared` when given), the payload and `slack` extra bytes after it
  // (the span then exceeds the declared size by `slack`). Odd payloads get no
  // pad byte unless `slack` says so: the scanner sees spans, not RIFF rules.
  ChunkFixture& chunk(const std::string& tag, const Bytes& payload, std::uint32_t slack = 0);
  ChunkFixture& chunkDeclared(const std::string& tag, const Bytes& payload, std::uint32_t declared);
  // Frequent shapes: a keyframe-like payload (first byte 5) and a delta-like
  // payload (first byte 0x40), each `size` bytes of filler that holds no tag.
  ChunkFixture& key(std::uint32_t size = 64, const std::string& tag = "00dc");
  ChunkFixture& delta(std::uint32_t size = 64, const std::string& tag = "00dc");
  ChunkFixture& audio(std::uint32_t size = 64, const std::string& tag = "01wb");

  // Offset of the tag of the n-th chunk added (0-based), and its ChunkRef.
  std::uint32_t tagOffset(std::size_t n) const { return tagOffsets_.at(n); }
  std::uint32_t ref(std::size_t n) const { return tagOffsets_.at(n) + 4; }

  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // Writes the bytes to `path`.
  void save(const std::string& path) const;

 private:
  Bytes bytes_;
  std::vector<std::uint32_t> tagOffsets_;
};

// A payload of `size` bytes starting with `first`, then bytes that never form
// a chunk tag (all 0x80).
Bytes payload(std::uint32_t size, std::uint8_t first);

// An audio payload of `size` bytes that begins with an MPEG audio frame
// header: FF FB, then `bitrateByte` (0x90: 128 kbit/s, 44100 Hz), then 44.
Bytes mp3Payload(std::uint32_t size, std::uint8_t bitrateByte = 0x90);
// `count` such frames one after another, each `frameBytes` long: the length
// its header gives (417 for 0x90, 626 for 0xB0, 144 for 0x18 at 32000 Hz),
// so that they chain.
Bytes mp3Frames(std::uint32_t count, std::uint32_t frameBytes = 417, std::uint8_t bitrateByte = 0x90);

// A file path under the test's scratch directory (created on first use).
std::string scratchPath(const std::string& name);
// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> namesIn(const std::string& dir);
// An empty scratch directory of that name (emptied when it is there).
std::string freshDir(const std::string& name);
// Writes bytes to a scratch file and returns its path.
std::string saveScratch(const std::string& name, const Bytes& bytes);
Bytes readFileBytes(const std::string& path);
