// SPDX-License-Identifier: GPL-2.0-or-later
// The preview writer fed arbitrary settings and chunk sequences, writing to a
// memory file that is then read back: every chunk at an even offset with its
// own tag, size, payload and pad byte, the index entry for entry, the movie
// list size, the file length, and a stream rate that says the frame rate.
//
// Input: a 22-byte settings prefix, then chunks of 3 bytes each
//   [kind: bits 0-1 (key, delta, audio, key), bit 2 large] [length, 16 bits]
// followed by the payload bytes; a large chunk's length is the 16-bit value
// times 32 (up to 2 MiB) and its payload one repeated byte.
//   prefix: [0] codec [1..2] width [3..4] height [5..12] frame rate, raw
//   double [13] bit 0: audio [14..17] bitrate [18..21] sample rate
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mp3_wave_format.h"
#include "fuzz_support.h"
#include "writer/avi_writer.h"

namespace {

constexpr std::size_t kPrefix = 22;
constexpr std::uint64_t kMaxPayloadTotal = 3u << 20;  // keeps one input fast
constexpr ChunkKind kKinds[] = {ChunkKind::Keyframe, ChunkKind::DeltaFrame, ChunkKind::Audio, ChunkKind::Keyframe};

MemoryFile* output = nullptr;

void checkRate(const std::vector<std::uint8_t>& file, double f) {
  const std::uint32_t scale = le32(file.data() + 128);
  const std::uint32_t rate = le32(file.data() + 132);
  FUZZ_CHECK(scale != 0);
  if (!std::isfinite(f) || !(f > 0.0)) {
    FUZZ_CHECK(rate == 0 && scale == 1);
  } else if (f > 4294967295.0) {
    FUZZ_CHECK(rate == 0xFFFFFFFFu && scale == 1);
  } else if (f >= 1e-3) {
    // Decimals beyond 1e-4 and those that do not fit 32 bits are dropped.
    const double stored = static_cast<double>(rate) / static_cast<double>(scale);
    FUZZ_CHECK(std::fabs(stored - f) <= 1.1e-4 + 2.5e-9 * f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  output = new MemoryFile("writer-output");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t prefix[kPrefix] = {};
  std::memcpy(prefix, data, std::min(size, kPrefix));
  std::size_t at = std::min(size, kPrefix);
  const fourcc codec = codecFromByte(prefix[0]);
  const std::uint32_t width = prefix[1] | prefix[2] << 8;
  const std::uint32_t height = prefix[3] | prefix[4] << 8;
  double frameRate = 0.0;
  std::memcpy(&frameRate, prefix + 5, sizeof frameRate);
  const bool audio = (prefix[13] & 1) != 0;
  const std::uint32_t bitrate = audio ? le32(prefix + 14) : 0;
  const std::uint32_t sampleRate = audio ? le32(prefix + 18) : 0;

  std::vector<AppendedChunk> chunks;
  std::uint64_t total = 0;
  while (at + 3 <= size) {
    const std::uint8_t control = data[at];
    std::uint32_t length = data[at + 1] | data[at + 2] << 8;
    at += 3;
    AppendedChunk chunk{kKinds[control & 3], {}};
    if ((control & 4) != 0) {
      length *= 32;
      if (total + length > kMaxPayloadTotal) break;
      chunk.payload.assign(length, static_cast<std::uint8_t>(control ^ chunks.size()));
    } else {
      length = static_cast<std::uint32_t>(std::min<std::size_t>(length, size - at));
      chunk.payload.assign(data + at, data + at + length);
      at += length;
    }
    total += length;
    chunks.push_back(std::move(chunk));
  }

  output->replace(nullptr, 0);

  {
    AviWriter writer(output->fd());
    writer.setCodec(codec);
    writer.setFrameSize(width, height);
    writer.setFrameRate(frameRate);
    writer.setAudioFormat(bitrate != 0 || sampleRate != 0 ? mp3WaveFormat(bitrate, sampleRate) : AudioFormat{});
    FUZZ_CHECK(writer.writeHeader());
    FUZZ_CHECK(writer.position() == 6156);
    for (const AppendedChunk& chunk : chunks) {
      const std::uint8_t* payload = chunk.payload.empty() ? nullptr : chunk.payload.data();
      FUZZ_CHECK(writer.appendChunk(payload, static_cast<std::uint32_t>(chunk.payload.size()), chunk.kind));
      FUZZ_CHECK(writer.position() % 2 == 0);
    }
    FUZZ_CHECK(writer.count() == chunks.size());
    FUZZ_CHECK(writer.finish());
    FUZZ_CHECK(writer.failure().empty());
  }

  const std::vector<std::uint8_t> file = output->contents();
  checkPreviewFile(file, chunks, bitrate != 0 || sampleRate != 0);
  FUZZ_CHECK(le32(file.data() + 176) == width);
  FUZZ_CHECK(le32(file.data() + 180) == height);
  checkRate(file, frameRate);
  // The stated lengths: every video chunk is a frame.
  const auto videoChunks = static_cast<std::uint32_t>(std::count_if(
      chunks.begin(), chunks.end(), [](const AppendedChunk& c) { return c.kind != ChunkKind::Audio; }));
  FUZZ_CHECK(le32(file.data() + 48) == videoChunks);    // avih dwTotalFrames
  FUZZ_CHECK(le32(file.data() + 140) == videoChunks);   // video strh dwLength
  FUZZ_CHECK(le32(file.data() + 4360) == videoChunks);  // dmlh dwTotalFrames
  return 0;
}
