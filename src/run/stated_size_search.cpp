#include "run/stated_size_search.h"

#include <cstdio>

#include "detect/decoder_library.h"
#include "detect/resolution_probe.h"
#include "detect/stated_size_check.h"
#include "run/console_frame.h"
#include "run/run_probe.h"
#include "source/input_file.h"
#include "source/mpeg4_vol_header.h"

ChunkRef runStatedSizeSearch(RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef, int inputFd) {
  ResolutionProbe probe;
  setUpRunProbe(probe, settings.codec, inputFd);
  // The first search starts at the start keyframe's own tag.
  std::uint32_t position = startRef - 5;
  int stated = 0;
  for (std::int32_t number = settings.startKeyframe; stated < kMaxStatedSizeTrials; ++number) {
    const ChunkRef keyframe = scanner.findNextKeyframe(position + 1);
    if (keyframe == kNotFound) break;
    position = keyframe;
    ChunkKind nextKind = ChunkKind::Keyframe;
    const ChunkRef next = scanner.findNextChunk(keyframe + 1, nextKind);
    const ChunkBody body = scanner.readChunk(keyframe, next);
    Mpeg4VolHeader vol;
    if (!body.sizeFits || !findMpeg4VolHeader(body.data, body.declaredSize, vol)) continue;
    ++stated;
    std::printf("Keyframe #%d states a resolution of %d x %d.\n", number, vol.width, vol.height);
    if (decodesAtStatedSize(probe, body.data, body.declaredSize, vol.width, vol.height)) {
      settings.width = vol.width;
      settings.height = vol.height;
      std::printf("Resolution detected: %d x %d\n", settings.width, settings.height);
      return keyframe;
    }
    if (decoderMemoryRanOut()) farewellOutOfMemory();
    std::printf("It does not decode at that resolution.\n\n");
  }
  if (stated == 0) {
    std::printf("No keyframe from the start keyframe on carries a video object layer header, which would state "
                "the resolution.\n");
  } else {
    std::printf("No keyframe decodes at the resolution it states.\n");
  }
  std::printf("Please give the resolution with -h and -v.\n");
  farewell(kExitFailed);
}
