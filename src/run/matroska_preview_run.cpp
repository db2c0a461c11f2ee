// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/matroska_preview_run.h"

#include <cstdio>
#include <string>

#include "common/codec_table.h"
#include "container/matroska/matroska_container.h"
#include "container/matroska/matroska_probe.h"
#include "detect/h264_parameter_search.h"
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

// Pictures the parameter search reads: the first keyframe and those after it.
constexpr std::size_t kSearchedPictures = 30;

// The H.264 parameter sets that went with the track entries, rebuilt from
// the first pictures by trial decodes; false when none were found.
bool rebuildParameterSets(MatroskaContainer& container) {
  std::printf("The H.264 parameter sets were in the lost track header (CodecPrivate); they are rebuilt from the "
              "first pictures.\n");
  const H264ParameterSearch search = rebuildH264Parameters(container.firstPictures(kSearchedPictures));
  if (!search.found) {
    std::printf("No parameter sets were found under which the first keyframe decodes.\n");
    return false;
  }
  std::printf("Rebuilt parameter sets: %u x %u, %s, %u trial decodes%s.\n", search.width, search.height,
              search.sets.cabac ? "CABAC" : "CAVLC", search.trials,
              search.fromSettings ? ", with the encoder's stated settings" : "");
  if (!search.defaults.empty()) {
    std::string defaults;
    for (const std::string& taken : search.defaults) defaults += (defaults.empty() ? "" : ", ") + taken;
    std::printf("Taken by default: %s.\n", defaults.c_str());
  }
  container.takeParameterSets(search.annexB, search.width, search.height);
  return true;
}

}  // namespace

std::optional<StageOutcome> runMatroskaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath,
                                               PreviewOutput& output) {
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
  if (container.parameterSetsLost() && !rebuildParameterSets(container)) return StageOutcome::Failed;
  const ContainerFacts& facts = container.facts();
  if (container.matroskaOnly()) return writeMatroskaPreview(container, options, input, inputPath, outputPath, output);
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
  return previewFromContainer(container, options, input, inputPath, outputPath, output);
}
