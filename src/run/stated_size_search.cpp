// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/stated_size_search.h"

#include <cstdio>

#include "detect/decoder_library.h"
#include "detect/resolution_probe.h"
#include "detect/stated_size_check.h"
#include "run/console_frame.h"
#include "run/run_probe.h"
#include "source/input_file.h"
#include "common/codec_table.h"

ChunkRef runStatedSizeSearch(RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef, int inputFd) {
  ResolutionProbe probe;
  setUpRunProbe(probe, settings.codec, inputFd);
  const StreamSyntax& syntax = *findCodec(settings.codec)->syntax;
  // The first search starts at the start keyframe's own tag.
  std::uint32_t position = startRef - 5;
  int stated = 0;
  for (std::int32_t number = settings.startKeyframe; stated < kMaxStatedSizeTrials; ++number) {
    const ChunkRef keyframe = scanner.findNextKeyframe(position + 1);
    if (keyframe == kNotFound) break;
    position = keyframe;
    ChunkKind nextKind = ChunkKind::Keyframe;
    const ChunkRef next = scanner.findChunkAfter(keyframe, ChunkKind::Keyframe, nextKind);
    const ChunkBody body = scanner.readChunk(keyframe, next);
    PictureSize picture;
    if (!body.sizeFits || !syntax.statedSize(body.data, body.declaredSize, picture)) continue;
    ++stated;
    std::printf("Keyframe #%d states a resolution of %d x %d.\n", number, picture.width, picture.height);
    if (decodesAtStatedSize(probe, body.data, body.declaredSize, picture.width, picture.height)) {
      settings.width = picture.width;
      settings.height = picture.height;
      std::printf("Resolution detected: %d x %d\n", settings.width, settings.height);
      return keyframe;
    }
    if (decoderMemoryRanOut()) farewellOutOfMemory();
    std::printf("It does not decode at that resolution.\n\n");
  }
  if (stated == 0) {
    std::printf("No keyframe from the start keyframe on carries a %s, which would state the resolution.\n",
                syntax.sizeCarrier);
  } else {
    std::printf("No keyframe decodes at the resolution it states.\n");
  }
  std::printf("Please give the resolution with -h and -v.\n");
  farewell(kExitFailed);
}
