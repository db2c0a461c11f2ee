// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/matroska_preview_run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/codec_table.h"
#include "container/matroska/matroska_container.h"
#include "container/matroska/matroska_probe.h"
#include "detect/h264_parameter_search.h"
#include "run/container_preview_run.h"
#include "run/lost_avi_head.h"
#include "run/matroska_mux_run.h"
#include "run/parameter_search_report.h"
#include "run/report_lines.h"
#include "run/run_report.h"
#include "source/container_kind.h"

namespace {

// Runs one Matroska or WebM input from recognition to a written preview. isMatroska decides
// whether the run applies at all; an empty result means the input is not taken, while Failed means
// it was taken but gave no preview. The container is built once, and its findings are reported
// before anything is written. Lost H.264 parameter sets are rebuilt and put into that container
// before its facts choose between the Matroska writer and the general container path, so both work
// from the completed container.
constexpr ReportLine kTracksLost{"matroska_tracks_lost", ReportTopic::Container,
                                 "Matroska/WebM file whose head (its track entries) is lost: its blocks are scanned "
                                 "and their codecs told from their bytes.\n",
                                 "container index"};
constexpr ReportLine kTracksRead{"matroska_tracks", ReportTopic::Container,
                                 "Matroska/WebM file: its track entries (Tracks) read.\n", "container index"};
constexpr ReportLine kBlocksFound{
    "blocks", ReportTopic::Counters,
    "%u blocks found (%u in clusters walked, %u by scanning), %u left out as damaged, %u holes stepped over.\n",
    "blocks_found blocks_walked blocks_scanned blocks_left_out holes"};
constexpr ReportLine kNoVideoTrack{"no_video_track", ReportTopic::Refusal,
                                   "No video track that Kinotrail can preview was found in it.\n", ""};
constexpr ReportLine kFileCodecStands{"file_codec_stands", ReportTopic::Note,
                                      "The file names its video coding %s; -c %s is not used.\n",
                                      "file_names given"};
constexpr ReportLine kSetsRebuilt{
    "parameter_sets_lost", ReportTopic::Note,
    "The H.264 parameter sets were in the lost track header (CodecPrivate); they are rebuilt from the first "
    "pictures.\n",
    ""};
constexpr ReportLine kAudioFromFrames{"audio_from_frames", ReportTopic::Audio,
                                      "Its audio was told from its frames as %s.\n", "format how"};

// A file whose start is lost is taken for Matroska when a Cluster stands
// after its zeros, unless AVI chunks do (then the Cluster search would read
// megabytes for nothing); a sound head names it.
bool isMatroska(const InputFile& input) {
  if (containerKindOf(input) == ContainerKind::Matroska) return true;
  if (isAviWithLostHead(input)) return false;
  // Zero means the data begins at the first byte, so no start was lost and the head's verdict
  // stands; kNotFound means there is no data to search. Only a data start past zero leads to the
  // Cluster search.
  const std::uint64_t dataStart = input.findDataStart();
  return dataStart != 0 && dataStart != kNotFound && showsMatroskaCluster(input, dataStart);
}

// Pictures the parameter search reads: the first keyframe and those after it.
constexpr std::size_t kSearchedPictures = 30;

// The H.264 parameter sets that went with the track entries, rebuilt from
// the first pictures by trial decodes; false when none were found.
bool rebuildParameterSets(MatroskaContainer& container) {
  runReport().tell(kSetsRebuilt);
  const H264ParameterSearch search = rebuildH264Parameters(container.firstPictures(kSearchedPictures));
  if (!tellParameterSearch(search)) return false;
  // The found sets and picture size go into the container itself, since the preview is later
  // written from it. This must come after the failure check, so that sets from a failed search are
  // not taken.
  container.takeParameterSets(search.annexB, search.width, search.height);
  return true;
}

// Each hole the reader went past, as the stretch from the end of the frame
// read before it to the block after it, which holds the lost bytes.
void tellHoles(const std::vector<MatroskaFrame>& frames) {
  std::uint64_t end = 0;
  for (const MatroskaFrame& frame : frames) {
    // With a frame ending at 1200 and the next block, marked afterHole, at 1500, the hole is told
    // as 300 bytes at 1200. A hole before the first frame has no known beginning and is not told,
    // and the last test keeps the unsigned subtraction from wrapping.
    if (frame.afterHole && end != 0 && frame.blockOffset > end) {
      runReport().tell(kHole, {end, frame.blockOffset - end, false});
    }
    // The furthest end so far is kept, so a frame that ends earlier than one before it cannot move
    // the hole's start back.
    end = std::max(end, frame.offset + frame.size);
  }
}

}  // namespace

std::optional<StageOutcome> runMatroskaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath,
                                               PreviewOutput& output) {
  if (!isMatroska(input)) return std::nullopt;
  MatroskaContainer container(input);
  const MatroskaFacts& read = container.contents().facts;
  if (container.tracksGuessed()) {
    runReport().tell(kTracksLost, {"Matroska", false});
    runReport().tell(kSizeFound, {"bytes"});
  } else {
    runReport().tell(kTracksRead, {"Matroska", true});
    runReport().tell(kSizeFound, {"header"});
    runReport().tell(kAudioSource, {"header"});
  }
  // The first number is the sum of the next two: 120 blocks walked and 30 scanned are told as 150
  // found.
  runReport().tell(kBlocksFound, {read.blocksWalked + read.blocksScanned, read.blocksWalked, read.blocksScanned,
                                  read.blocksLeftOut, read.holesSteppedOver});
  tellHoles(container.contents().frames);
  // The rebuild is tried only when the sets are lost, and its failure ends the run before any
  // output is written.
  if (container.parameterSetsLost() && !rebuildParameterSets(container)) return StageOutcome::Failed;
  const ContainerFacts& facts = container.facts();
  // This stands before the codec table check, so a container that is matroskaOnly is not refused
  // for a codec the table lacks.
  if (container.matroskaOnly()) return writeMatroskaPreview(container, options, input, inputPath, outputPath, output);
  // Past this check findCodec cannot return null for this codec, which the announcement below
  // relies on when it dereferences the result.
  if (facts.codec == kCodecNull || findCodec(facts.codec) == nullptr) {
    if (!facts.videoRefusal.empty()) {
      runReport().tell(kVideoRefused, {facts.videoRefusal});
    } else {
      runReport().tell(kNoVideoTrack);
    }
    return StageOutcome::Failed;
  }
  runReport().tell(kCodecAnnounced, {findCodec(facts.codec)->announcement, fourccText(facts.codec),
                                     container.tracksGuessed() ? "bytes" : "header"});
  // A differing codec option only causes a note; the run goes on with the file's own codec.
  if (options.codec != kCodecNull && options.codec != facts.codec) {
    runReport().tell(kFileCodecStands, {facts.videoFormat, fourccText(options.codec)});
  }
  if (container.tracksGuessed() && options.audioRequested && container.audioRow() != nullptr) {
    runReport().tell(kAudioFromFrames, {container.audioRow()->name, "frames"});
  }
  return previewFromContainer(container, options, input, inputPath, outputPath, output);
}
