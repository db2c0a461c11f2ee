// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/matroska_preview_run.h"

#include <cstdio>

#include "common/codec_table.h"
#include "container/matroska/matroska_container.h"
#include "container/matroska/matroska_probe.h"
#include "run/container_preview_run.h"
#include "run/lost_avi_head.h"
#include "run/matroska_mux_run.h"
#include "source/container_kind.h"

namespace {

// A file whose start is lost is taken for Matroska when a Cluster stands
// after its zeros, unless AVI chunks do (then the Cluster search would read
// megabytes for nothing); a sound head names it.
bool isMatroska(const InputFile& input) {
  if (containerKindOf(input) == ContainerKind::Matroska) return true;
  if (isAviWithLostHead(input)) return false;
  const std::uint64_t dataStart = input.findDataStart();
  return dataStart != 0 && dataStart != kNotFound && showsMatroskaCluster(input, dataStart);
}

}  // namespace

std::optional<StageOutcome> runMatroskaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath) {
  if (!isMatroska(input)) return std::nullopt;
  MatroskaContainer container(input);
  const MatroskaFacts& read = container.contents().facts;
  if (container.tracksGuessed()) {
    std::printf("Matroska/WebM file whose head (its track entries) is lost: its blocks are scanned and their "
                "codecs told from their bytes.\n");
  } else {
    std::printf("Matroska/WebM file: its track entries (Tracks) read.\n");
  }
  std::printf("%u blocks found (%u in clusters walked, %u by scanning), %u left out as damaged, %u holes stepped "
              "over.\n",
              read.blocksWalked + read.blocksScanned, read.blocksWalked, read.blocksScanned, read.blocksLeftOut,
              read.holesSteppedOver);
  const ContainerFacts& facts = container.facts();
  if (container.matroskaOnly()) return writeMatroskaPreview(container, options, input, outputPath);
  if (facts.codec == kCodecNull || findCodec(facts.codec) == nullptr) {
    if (!facts.videoRefusal.empty()) {
      std::printf("%s\n", facts.videoRefusal.c_str());
    } else {
      std::printf("No video track that Kinotrail can preview was found in it.\n");
    }
    return StageOutcome::Failed;
  }
  std::printf("%s", findCodec(facts.codec)->announcement);
  if (options.codec != kCodecNull && options.codec != facts.codec) {
    std::printf("The file names its video coding %s; -c %s is not used.\n", facts.videoFormat.c_str(),
                fourccText(options.codec).c_str());
  }
  if (container.tracksGuessed() && options.audioRequested && container.audioRow() != nullptr) {
    std::printf("Its audio was told from its frames as %s.\n", container.audioRow()->name);
  }
  return previewFromContainer(container, options, input, inputPath, outputPath);
}
