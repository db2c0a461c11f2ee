// SPDX-License-Identifier: GPL-2.0-or-later
// The whole copy stage over arbitrary file bytes: the scanner, readChunk,
// the keep rules and the writer together. The preview must hold exactly the
// chunks that a plain walk of the file keeps (chunks whose size fits and
// whose video holds no long run of zeros only, delta and audio chunks only
// in an unbroken chain after a keyframe, the limits honoured), laid out and
// indexed as the writer promises.
//
// The walk below is its own plain model of the keep rule, on purpose not the
// rule's table (run/keep_rule.h): a fault in one is caught by the other.
//
// Input: an 8-byte prefix, then the file.
//   [0] codec [1] bit 0: audio detected [2] keyframe limit (0: none)
//   [3..6] byte limit (0: none) [7] start keyframe
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "audio/mp3_wave_format.h"
#include "common/codec_table.h"
#include "container/avi/avi_scan_container.h"
#include "run/audio_lead.h"
#include "run/copy_loop.h"
#include "run/run_plan.h"
#include "run/scan_facts.h"
#include "run/stream_form.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "source/zero_run.h"
#include "writer/output_file.h"
#include "run/run_report.h"

namespace {

constexpr std::size_t kPrefix = 8;

MemoryFile* input = nullptr;
// The preview is written by its path into a directory of the fuzzer's own:
// the stage renames a finished preview onto that name.
std::string outputDir;
std::string outputPath;

std::vector<std::uint8_t> readOutput() {
  std::vector<std::uint8_t> bytes;
  FILE* in = std::fopen(outputPath.c_str(), "rb");
  if (in == nullptr) return bytes;
  std::uint8_t block[1 << 16];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) bytes.insert(bytes.end(), block, block + got);
  std::fclose(in);
  return bytes;
}

void removeOutputDir() {
  ::unlink(outputPath.c_str());
  ::rmdir(outputDir.c_str());
}

std::uint32_t longestZeroRun(const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t longest = 0;
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    run = data[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::vector<AppendedChunk> keptChunks(const ReferenceScan& scan, const RunPlan& plan, ChunkRef startRef) {
  std::vector<AppendedChunk> kept;
  bool chain = false;
  std::uint32_t keyframes = 0;
  std::uint64_t bytes = 0;
  ChunkKind kind = ChunkKind::Keyframe;
  ChunkRef current = scan.nextChunk(startRef - 4, kind);
  while (current != kNotFound) {
    if (keyframes >= plan.keyframeLimit || bytes >= plan.byteLimit) break;
    ChunkKind nextKind = kind;
    const ChunkRef next = scan.chunkAfter(current, kind, nextKind);
    if (kind == ChunkKind::Boundary) {
      // Padding, indexes, lists and other streams: passed over.
      if (next == kNotFound || nextKind == ChunkKind::IndexReached) break;
      current = next;
      kind = nextKind;
      continue;
    }
    bool whole = false;
    const std::uint32_t lastSpan = next == kNotFound ? scan.lastChunkSpan(current, whole) : 0;
    const std::uint32_t span = whole ? lastSpan : next == kNotFound ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next - current - kChunkHeaderSize);
    // With a next tag, or a last chunk that ends the file, the size field
    // lies inside the file.
    const std::uint32_t declared = next != kNotFound || whole ? le32(scan.bytes + current) : 0;
    const bool media = kind == ChunkKind::Keyframe || kind == ChunkKind::DeltaFrame || kind == ChunkKind::Audio;
    const bool sized =
        (next != kNotFound || whole) && span < kMaxChunkSpan && declared <= span && span - declared < kSizeTolerance;
    // A video chunk holding a long run of zeros lost a piece of itself
    // (the MP3 sound of this model may hold such runs).
    const bool video = kind == ChunkKind::Keyframe || kind == ChunkKind::DeltaFrame;
    const bool fits = sized && !(video && !findCodec(plan.codec)->holdsZeroRuns &&
                                 longestZeroRun(scan.bytes + current + 4, declared) > kLongestZeroRun);
    if (fits && media) {
      if (kind == ChunkKind::Keyframe) {
        ++keyframes;
        chain = true;
      }
      const bool keep = chain && (kind != ChunkKind::Audio || plan.withAudio());
      if (keep) {
        std::vector<std::uint8_t> payload(scan.bytes + current + 4, scan.bytes + current + 4 + declared);
        // Video in a stream form of its own (H.264 units behind lengths) is
        // written in the codec's stream form; that conversion has its own
        // tests.
        if (kind != ChunkKind::Audio) {
          std::vector<std::uint8_t> converted = inStreamForm(*findCodec(plan.codec), plan.videoForm, payload.data(),
                                                             payload.size());
          if (!converted.empty()) payload = std::move(converted);
        }
        kept.push_back({kind, std::move(payload)});
        bytes += span;
      }
    } else if (!fits && media) {
      chain = false;
    }
    if (next == kNotFound || nextKind == ChunkKind::IndexReached) break;
    current = next;
    kind = nextKind;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("copy-input");
  char dir[] = "/tmp/copy-fuzzer.XXXXXX";
  if (::mkdtemp(dir) == nullptr) std::abort();
  outputDir = dir;
  outputPath = outputDir + "/preview.avi";
  std::atexit(removeOutputDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const SplitInput split = splitInput(data, length, kPrefix);
  const std::uint8_t* prefix = split.prefix.data();
  const std::uint8_t* file = split.file;
  const std::uint32_t size = split.size;

  RunPlan plan;
  plan.codec = codecFromByte(prefix[0]);
  plan.width = 320;
  plan.height = 240;
  plan.frameRate = 25.0;
  if ((prefix[1] & 1) != 0) plan.audio = mp3WaveFormat(131072, 44100);
  if (prefix[2] != 0) plan.keyframeLimit = prefix[2];
  if (le32(prefix + 3) != 0) plan.byteLimit = le32(prefix + 3);
  plan.startKeyframe = 1 + prefix[7] % 4;

  const InputFile opened = openMemoryInput(*input, file, size);
  plan.dataStart = opened.findDataStart();
  if (plan.dataStart == kNotFound) return 0;
  const ChunkScanner scanner(opened, plan.codec, plan.dataStart);
  const ChunkRef startRef = scanner.findNthKeyframe(plan.startKeyframe);
  if (startRef == kNotFound) return 0;
  AviScanContainer units(scanner, startRef - 4, scanFactsOf(plan));
  PreviewOutput output(runReport());

  // Sound the file's index places ahead of the start keyframe (or before
  // its time) moves the preview's first audio chunks: the lead has tests of
  // its own, and such a run is only required to end.
  const AudioLead lead = findAudioLead(plan, opened, scanner, startRef);
  if (lead.from != kNotFound || lead.skipped > 0) {
    if (runCopyStage(plan, opened, scanner, units, startRef, outputPath, output) == StageOutcome::Done) {
      std::string failure;
      FUZZ_CHECK(output.commit(failure));
    }
    ::unlink(outputPath.c_str());
    return 0;
  }

  const ReferenceScan reference{file, size, plan.codec};
  const std::vector<AppendedChunk> kept = keptChunks(reference, plan, startRef);
  ::unlink(outputPath.c_str());
  // A run that keeps no video frame fails without a preview.
  if (std::none_of(kept.begin(), kept.end(), [](const AppendedChunk& c) { return c.kind != ChunkKind::Audio; })) {
    FUZZ_CHECK(runCopyStage(plan, opened, scanner, units, startRef, outputPath, output) == StageOutcome::Failed);
    FUZZ_CHECK(::access(outputPath.c_str(), F_OK) != 0);
    return 0;
  }
  FUZZ_CHECK(runCopyStage(plan, opened, scanner, units, startRef, outputPath, output) == StageOutcome::Done);
  // The preview takes its name only when the run commits it.
  std::string failure;
  FUZZ_CHECK(output.commit(failure));
  checkPreviewFile(readOutput(), kept, plan.withAudio());
  return 0;
}
