// SPDX-License-Identifier: GPL-2.0-or-later
// The frame-rate stage over arbitrary file bytes: reading ahead from the
// start keyframe with the audio clock and the MPEG-4 timing reads. It must
// stay inside the bytes it reads and leave the default rate or set one in
// the plausible range, never anything else.
//
// Input: a 6-byte prefix, then the file.
//   [0] codec [1] bit 0: audio detected [2..3] width [4..5] height
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_support.h"
#include "run/frame_rate_estimate.h"
#include "run/frame_rate_vote.h"
#include "run/run_plan.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"

namespace {

constexpr std::size_t kPrefix = 6;

MemoryFile* input = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("rate-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const SplitInput split = splitInput(data, length, kPrefix);
  const std::uint8_t* prefix = split.prefix.data();

  RunPlan plan;
  plan.codec = codecFromByte(prefix[0]);
  if ((prefix[1] & 1) != 0) {
    // The sound as MP3, AC-3 or 16-bit stereo PCM at 44100 Hz, by turns.
    constexpr std::uint16_t kTags[] = {kWaveFormatMpegLayer3, kWaveFormatAc3, kWaveFormatPcm};
    AudioFormat format;
    format.formatTag = kTags[(prefix[1] >> 1) % 3];
    format.name = "fuzzed";
    format.sampleRate = 44100;
    format.bytesPerSecond = 176400;
    plan.audio = format;
  }
  plan.width = static_cast<std::uint16_t>(prefix[2] | prefix[3] << 8);
  plan.height = static_cast<std::uint16_t>(prefix[4] | prefix[5] << 8);
  plan.frameRate = kDefaultFrameRate;

  const InputFile opened = openMemoryInput(*input, split.file, split.size);
  plan.dataStart = opened.findDataStart();
  if (plan.dataStart == kNotFound) return 0;
  const ChunkScanner scanner(opened, plan.codec, plan.dataStart);
  const ChunkRef startRef = scanner.findNthKeyframe(1);
  if (startRef == kNotFound) return 0;

  const std::optional<double> rate = runFrameRateVote(plan, scanner, startRef);
  FUZZ_CHECK(!rate || plausibleFrameRate(*rate));
  return 0;
}
