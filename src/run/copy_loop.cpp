#include "run/copy_loop.h"

#include <cstdio>

#include "run/console_frame.h"
#include "source/input_file.h"
#include "writer/avi_writer.h"

namespace {

struct CopyCounters {
  std::uint32_t keyWritten = 0, keySkipped = 0;
  std::uint32_t deltaWritten = 0, deltaSkipped = 0;
  std::uint32_t audioWritten = 0, audioSkipped = 0;
  std::uint32_t bytesWritten = 0;
};

[[noreturn]] void writeFailed(const std::string& outputPath, const AviWriter& writer) {
  std::printf("\nWriting output file %s failed: %s\n", outputPath.c_str(), writer.failure().c_str());
  farewell(kExitFailed);
}

void printProgress(const CopyCounters& c) {
  std::printf("%d/%d frames written/skipped (%d/%d key, %d/%d delta, %d/%d audio).\r",
              static_cast<int>(c.keyWritten + c.deltaWritten + c.audioWritten),
              static_cast<int>(c.keySkipped + c.deltaSkipped + c.audioSkipped), static_cast<int>(c.keyWritten),
              static_cast<int>(c.keySkipped), static_cast<int>(c.deltaWritten), static_cast<int>(c.deltaSkipped),
              static_cast<int>(c.audioWritten), static_cast<int>(c.audioSkipped));
}

}  // namespace

bool runCopyStage(const RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef,
                  const std::string& outputPath) {
  if (!openOutput(outputPath)) farewell(kExitFailed);

  AviWriter writer(fileHandles());
  writer.setCodec(settings.codec);
  writer.setFrameSize(settings.width, settings.height);
  writer.setFrameRate(settings.frameRate);
  if (settings.audioDetected) {
    std::printf("Audio stream detected: Codec mp3, bitrate %d, samplerate %d.\n\n", settings.audioBitrate,
                settings.audioSampleRate);
    writer.setAudioBitrate(static_cast<std::uint32_t>(settings.audioBitrate));
    writer.setSampleRate(static_cast<std::uint32_t>(settings.audioSampleRate));
  } else {
    std::printf(settings.audioRequested ? "Audio stream not detected.\n\n" : "Audio extraction not enabled.\n\n");
    writer.setAudioBitrate(0);
    writer.setSampleRate(0);
  }
  if (!writer.writeHeader()) writeFailed(outputPath, writer);

  CopyCounters counters;
  bool chain = false;  // every chunk since the last written keyframe fitted its size
  ChunkKind kind = ChunkKind::Keyframe;
  ChunkRef current = scanner.findNextChunk(startRef - 4, kind);
  while (current != kNotFound) {
    if (counters.keyWritten >= settings.keyframeLimit || counters.bytesWritten >= settings.byteLimit) break;
    ChunkKind nextKind = kind;
    const ChunkRef next = scanner.findNextChunk(current + 1, nextKind);
    ChunkBody body = scanner.readChunk(current, next);
    if (body.sizeFits) {
      bool append = false;
      switch (kind) {
        case ChunkKind::Keyframe:
          append = true;
          ++counters.keyWritten;
          chain = true;
          break;
        case ChunkKind::DeltaFrame:
          append = chain;
          ++(chain ? counters.deltaWritten : counters.deltaSkipped);
          break;
        case ChunkKind::Audio:
          append = settings.audioDetected && chain;
          ++(append ? counters.audioWritten : counters.audioSkipped);
          break;
        default:
          std::printf("Bonkers event type found...\n");
          break;
      }
      if (append) {
        if (!writer.appendChunk(body.data.get(), body.declaredSize, kind)) writeFailed(outputPath, writer);
        counters.bytesWritten += body.span;
      }
      printProgress(counters);
    } else {
      // Truncated, overwritten and falsely matched chunks end the chain.
      switch (kind) {
        case ChunkKind::Keyframe:
          ++counters.keySkipped;
          chain = false;
          break;
        case ChunkKind::DeltaFrame:
          ++counters.deltaSkipped;
          chain = false;
          break;
        case ChunkKind::Audio:
          ++counters.audioSkipped;
          chain = false;
          break;
        default:
          break;
      }
    }
    body.data.reset();
    if (next == kNotFound || nextKind == ChunkKind::IndexReached) break;
    current = next;
    kind = nextKind;
  }

  std::printf("\n");
  std::printf("%u bytes (%f MB) written.\n", counters.bytesWritten,
              counters.bytesWritten / 1048576.0);
  if (!writer.finish()) writeFailed(outputPath, writer);
  return true;
}
