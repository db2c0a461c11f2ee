// SPDX-License-Identifier: GPL-2.0-or-later
// Matroska reading benchmark helper, built by bench/matroska_scan_bench.sh
// against the kinotrail_core library.
//
//   matroska_scan_bench damage MODE IN OUT
//       Writes a damaged copy of IN: "head" zeroes its first MiB, "pieces"
//       every tenth 64 KiB piece, "clusters" every Cluster's ID (so that
//       nothing past the first Cluster can be walked and the scan reads all).
//   matroska_scan_bench read FILE ROUNDS
//       Reads FILE ROUNDS times and prints the best time, the rate, and what
//       the reader found.
//   matroska_scan_bench frames FILE
//       Prints each frame found: payload offset, size, track, keyframe flag
//       and time in nanoseconds ("-" when not known), for comparing with
//       ffprobe's packets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "container/matroska/matroska_ids.h"
#include "container/matroska/matroska_reader.h"
#include "run/run_report.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kHeadBytes = 1 << 20;
constexpr std::size_t kPieceSize = 64 << 10;
constexpr std::size_t kPieceEvery = 10;

int damage(const std::string& mode, const std::string& in, const std::string& out) {
  std::ifstream source(in, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  if (mode == "head") {
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(kHeadBytes, bytes.size())), 0);
  } else if (mode == "pieces") {
    for (std::size_t at = 3 * kPieceSize; at < bytes.size(); at += kPieceEvery * kPieceSize) {
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + kPieceSize, bytes.size())), 0);
    }
  } else if (mode == "clusters") {
    const std::uint8_t id[] = {kClusterId >> 24, (kClusterId >> 16) & 0xFF, (kClusterId >> 8) & 0xFF, kClusterId & 0xFF};
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), std::begin(id), std::end(id))) != bytes.end();) {
      std::fill(at, at + 4, 0);
    }
  } else {
    std::fprintf(stderr, "unknown damage %s\n", mode.c_str());
    return 2;
  }
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return 0;
}

int read(const std::string& path, int rounds) {
  double best = 1e9;
  MatroskaContents contents;
  std::uint64_t size = 0;
  for (int round = 0; round < rounds; ++round) {
    std::optional<InputFile> input = openInput(path, runReport());
    if (!input) return 1;
    size = input->size();
    const auto start = std::chrono::steady_clock::now();
    contents = readMatroska(*input);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  const MatroskaFacts& facts = contents.facts;
  std::fprintf(stderr,
               "  %.1f MB in %.4f s: %.0f MB/s; %zu frames (%u blocks walked, %u scanned, %u left out), "
               "%u clusters, %u holes, %.1f MB scanned\n",
               static_cast<double>(size) / 1e6, best, static_cast<double>(size) / 1e6 / best, contents.frames.size(),
               facts.blocksWalked, facts.blocksScanned, facts.blocksLeftOut, facts.clustersFound, facts.holesSteppedOver,
               static_cast<double>(facts.bytesScanned) / 1e6);
  return 0;
}

int frames(const std::string& path) {
  std::optional<InputFile> input = openInput(path, runReport());
  if (!input) return 1;
  const MatroskaContents contents = readMatroska(*input);
  for (const MatroskaFrame& frame : contents.frames) {
    std::fprintf(stderr, "%llu %u %llu %d %s\n", static_cast<unsigned long long>(frame.offset), frame.size,
                 static_cast<unsigned long long>(frame.track), frame.keyframe ? 1 : 0,
                 frame.timeKnown ? std::to_string(frame.timeNs).c_str() : "-");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "damage") == 0) return damage(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) return read(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "frames") == 0) return frames(argv[2]);
  std::fprintf(stderr, "usage: %s damage head|pieces|clusters IN OUT | read FILE ROUNDS | frames FILE\n", argv[0]);
  return 2;
}
