// SPDX-License-Identifier: GPL-2.0-or-later
// Detection benchmark helper, built by bench/detect_bench.sh against the
// kinotrail_core library.
//
//   detect_bench headerless CLIP.avi OUT.avi
//       Writes the movie chunks of an intact clip after a zero-filled head
//       (no header, no index). For MPEG-4 Visual, whose encoder states the
//       picture size only in the first frame, every later keyframe gets the
//       first frame's headers in front of it, as a stream cut from the middle
//       of a longer one would carry them.
//   detect_bench probe CLIP.avi CODEC KEYFRAMES REPEATS
//       Probes the first KEYFRAMES keyframes (prepared as above) REPEATS times
//       with the run's bounds, three ways: the plain search (every trial
//       decoded in turn), outcomes remembered (each size decoded at most once,
//       and not at all where a rejection at a lower height stands for it),
//       and remembered with the worker pool; prints decodes per keyframe,
//       time and decodes per second for each. The probe's own console lines go to standard output, the
//       figures to standard error.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/fourcc.h"
#include "detect/resolution_probe.h"
#include "platform/codec_manager.h"
#include "run/run_report.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
  std::string tag;
  bool keyframe = false;
  Bytes payload;
};

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::size_t findCode(const Bytes& bytes, std::uint8_t code) {
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
  }
  return bytes.size();
}

// The chunks of an intact AVI in index order, MPEG-4 keyframes completed
// with the first frame's headers.
std::vector<Chunk> readChunks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t movi = 0;
  std::size_t idx1 = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = le32(bytes, at + 4);
    if (std::memcmp(&bytes[at], "LIST", 4) == 0 && at + 12 <= bytes.size() && std::memcmp(&bytes[at + 8], "movi", 4) == 0) {
      movi = at + 8;
    }
    if (std::memcmp(&bytes[at], "idx1", 4) == 0) idx1 = at;
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  std::vector<Chunk> chunks;
  if (movi == 0 || idx1 == 0) return chunks;
  Bytes headers;
  for (std::uint32_t i = 0; i < le32(bytes, idx1 + 4) / 16; ++i) {
    const std::size_t entry = idx1 + 8 + 16 * i;
    Chunk chunk;
    chunk.tag.assign(reinterpret_cast<const char*>(&bytes[entry]), 4);
    chunk.keyframe = (le32(bytes, entry + 4) & 0x10) != 0;
    const std::size_t data = movi + le32(bytes, entry + 8) + 8;
    const std::size_t size = le32(bytes, entry + 12);
    if (data + size > bytes.size()) break;
    chunk.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                         bytes.begin() + static_cast<std::ptrdiff_t>(data + size));
    const bool mpeg4 = chunk.payload.size() >= 4 && chunk.payload[0] == 0 && chunk.payload[1] == 0 && chunk.payload[2] == 1;
    if (chunk.keyframe && mpeg4) {
      const std::size_t picture = findCode(chunk.payload, 0xB6);
      if (headers.empty()) {
        headers.assign(chunk.payload.begin(), chunk.payload.begin() + static_cast<std::ptrdiff_t>(picture));
      } else if (chunk.payload[3] != 0x00) {
        Bytes completed = headers;
        completed.insert(completed.end(), chunk.payload.begin() + static_cast<std::ptrdiff_t>(picture), chunk.payload.end());
        chunk.payload = std::move(completed);
      }
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

int writeHeaderless(const std::string& clip, const std::string& outPath) {
  const std::vector<Chunk> chunks = readChunks(clip);
  if (chunks.empty()) {
    std::fprintf(stderr, "no index in %s\n", clip.c_str());
    return 1;
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  const std::string head(4096, '\0');
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  for (const Chunk& chunk : chunks) {
    const auto size = static_cast<std::uint32_t>(chunk.payload.size());
    const char sizeBytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                               static_cast<char>(size >> 24)};
    out.write(chunk.tag.data(), 4);
    out.write(sizeBytes, 4);
    out.write(reinterpret_cast<const char*>(chunk.payload.data()), static_cast<std::streamsize>(size));
    if (size & 1) out.put('\0');
  }
  return out ? 0 : 1;
}

// Forwards to the installed decompressor and counts the decodes.
class CountingDecompressor final : public Decompressor {
 public:
  CountingDecompressor(std::unique_ptr<Decompressor> inner, std::atomic<long>& decodes)
      : inner_(std::move(inner)), decodes_(decodes) {}
  long query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) override { return inner_->query(in, out); }
  long begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) override { return inner_->begin(in, out); }
  long decompress(std::uint32_t flags, const BITMAPINFOHEADER* in, const void* data, const BITMAPINFOHEADER* out,
                  void* picture) override {
    ++decodes_;
    return inner_->decompress(flags, in, data, out, picture);
  }
  long end() override { return inner_->end(); }
  bool statesSize(const BITMAPINFOHEADER* in, const void* data) override { return inner_->statesSize(in, data); }
  std::uint32_t rejectedFromHeight() override { return inner_->rejectedFromHeight(); }

 private:
  std::unique_ptr<Decompressor> inner_;
  std::atomic<long>& decodes_;
};

int probe(const std::string& clip, const std::string& codecName, int keyframes, int repeats) {
  if (codecName.size() != 4) return 1;
  const fourcc codec = makeFourcc(codecName[0], codecName[1], codecName[2], codecName[3]);
  std::vector<Bytes> payloads;
  for (const Chunk& chunk : readChunks(clip)) {
    if (chunk.keyframe && static_cast<int>(payloads.size()) < keyframes) payloads.push_back(chunk.payload);
  }
  const DecompressorEntry* installed = findDecompressor(ICTYPE_VIDEO, codec);
  if (installed == nullptr || payloads.empty()) {
    std::fprintf(stderr, "no decompressor or no keyframes\n");
    return 1;
  }
  static std::atomic<long> decodes{0};
  const DecompressorEntry original = *installed;
  struct Way {
    const char* name;
    bool repeatable;
    int workers;  // -1: the probe's default
  };
  const Way ways[] = {{"plain search", false, 0}, {"remembered", true, 0}, {"remembered, workers", true, -1}};
  for (const Way& way : ways) {
    DecompressorEntry counting = original;
    counting.repeatable = way.repeatable;
    counting.open = [open = original.open]() -> std::unique_ptr<Decompressor> {
      auto inner = open();
      if (!inner) return nullptr;
      return std::make_unique<CountingDecompressor>(std::move(inner), decodes);
    };
    installDecompressor(ICTYPE_VIDEO, codec, counting);
    decodes = 0;

    ResolutionProbe probe(runReport());
    probe.setCodec(codec);
    probe.setStep(16);
    probe.setMinWidth(176);
    probe.setMinHeight(160);
    probe.setMaxWidth(1200);
    probe.setMaxHeight(720);
    if (way.workers >= 0) probe.setTrialWorkers(static_cast<std::uint32_t>(way.workers));
    int found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) {
      for (const Bytes& payload : payloads) {
        if (probe.probeKeyframe(payload.data(), static_cast<std::uint32_t>(payload.size()))) ++found;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int probes = repeats * static_cast<int>(payloads.size());
    const double perProbe = static_cast<double>(decodes.load()) / probes;
    std::fprintf(stderr, "%s, %-18s %d/%d probes found %ux%u, %7.1f decodes per keyframe, %7.1f ms per keyframe, %6.0f decodes/s\n",
                 codecName.c_str(), way.name, found, probes, probe.foundWidth(), probe.foundHeight(), perProbe,
                 1000.0 * seconds / probes, static_cast<double>(decodes.load()) / seconds);
  }
  installDecompressor(ICTYPE_VIDEO, codec, original);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "headerless" && argc == 4) return writeHeaderless(argv[2], argv[3]);
  if (mode == "probe" && argc == 6) return probe(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr,
               "usage: detect_bench headerless CLIP.avi OUT.avi\n"
               "       detect_bench probe CLIP.avi CODEC KEYFRAMES REPEATS\n");
  return 2;
}
