// SPDX-License-Identifier: GPL-2.0-or-later
// What telling the codec from the bytes costs a run, built by
// bench/recognise_bench.sh against the kinotrail_core library.
//
//   recognise_bench FILE REPEATS [WIDTH HEIGHT]
//       Times, REPEATS times over, what a run without -c and without a
//       header adds: naming the kind of file, and the look at the first
//       video chunks for the codec and the stream. With a size, also the
//       decode of the first keyframe as div3 and as mp42 that tells the MS
//       MPEG-4 versions apart. Prints the mean milliseconds of each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/codec_table.h"
#include "detect/codec_trial.h"
#include "source/chunk_scanner.h"
#include "source/codec_recognition.h"
#include "source/container_kind.h"
#include "source/input_file.h"
#include "run/run_report.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double meanMilliseconds(int repeats, Work work) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < repeats; ++i) work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: recognise_bench FILE REPEATS [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::optional<InputFile> input = openInput(argv[1], runReport());
  if (!input) return 1;
  const int repeats = std::atoi(argv[2]);
  const std::uint64_t start = input->findDataStart();
  volatile int sink = 0;
  const double kind = meanMilliseconds(repeats, [&] { sink = sink + static_cast<int>(containerKindOf(*input)); });
  VideoRecognition seen;
  const double look = meanMilliseconds(repeats, [&] { seen = recogniseVideo(*input, start); });
  std::fprintf(stderr, "%s: kind of file %.3f ms, codec from the chunks %.3f ms (%s, stream %u, %u chunks)\n", argv[1],
               kind, look, seen.codec != nullptr ? fourccText(seen.codec->code).c_str() : "none", seen.videoStream,
               seen.chunksLooked);
  if (argc == 5) {
    const ChunkScanner scanner(*input, kCodecDiv3, start);
    const ChunkRef keyframe = scanner.findNthKeyframe(1);
    ChunkKind nextKind = ChunkKind::None;
    const ChunkBody body = scanner.readChunk(keyframe, scanner.findNextBySize(keyframe, ChunkKind::Keyframe, nextKind));
    const fourcc versions[] = {kCodecDiv3, kCodecMp42};
    fourcc decoding = 0;
    const double trial = meanMilliseconds(repeats, [&] {
      decoding = firstCodecDecoding(body.data, body.declaredSize, static_cast<std::uint32_t>(std::atoi(argv[3])),
                                    static_cast<std::uint32_t>(std::atoi(argv[4])), versions, 2);
    });
    std::fprintf(stderr, "%s: MS MPEG-4 version by decode %.3f ms (%s)\n", argv[1], trial,
                 decoding != 0 ? fourccText(decoding).c_str() : "none");
  }
  return sink == -1;
}
