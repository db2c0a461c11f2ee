// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/mp4_preview_run.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/codec_table.h"
#include "container/mp4/iso_media_probe.h"
#include "container/mp4/mdat_scan.h"
#include "container/mp4/mp4_reader.h"
#include "detect/h264_parameter_search.h"
#include "source/h264_slice_layout.h"
#include "run/container_preview_run.h"
#include "run/mdat_audio.h"
#include "run/run_plan.h"

namespace {

void noteGivenCodec(const Options& options, const ContainerFacts& facts) {
  if (options.codec != kCodecNull && options.codec != facts.codec) {
    std::printf("The file's index names codec %s; -c %s is not used.\n", facts.videoFormat.c_str(),
                fourccText(options.codec).c_str());
  }
}

// Pictures the parameter search reads: the first IDR picture of the data
// and the pictures after it.
constexpr std::size_t kSearchedPictures = 30;
// The most bytes of them read: 30 pictures of a 4K stream hold far fewer,
// and bytes taken for pictures (a unit may be 16 MiB long) stop there.
constexpr std::size_t kMostSearchedBytes = 32u << 20;
// A file that lost its start is taken for H.264 media data without sets
// when this many pictures follow on in it, by their lengths and their frame
// numbers (other data does not chain so).
constexpr std::size_t kLeastPicturesOfAStream = 10;

// The first pictures the scan yields, from its first keyframe on, up to a
// lost one; with `pastLost` lost ones are passed over (a scan without sets
// takes sound for pictures, which its zeros then mark lost).
std::vector<std::vector<std::uint8_t>> firstPictures(MdatScan& scan, bool pastLost = false) {
  std::vector<std::vector<std::uint8_t>> pictures;
  ContainerUnit unit;
  std::size_t bytes = 0;
  while (pictures.size() < kSearchedPictures && bytes < kMostSearchedBytes && scan.next(unit)) {
    if (unit.kind != StreamKind::Video) continue;
    if (unit.lost) {
      // A lost picture ends the run the search reads: what follows refers to it.
      if (!pictures.empty() && !pastLost) break;
      continue;
    }
    if (pictures.empty() && !unit.keyframe) continue;
    bytes += unit.payload.size();
    pictures.push_back(std::move(unit.payload));
  }
  return pictures;
}

// The parameter sets of a stream whose only sets were in the lost index,
// rebuilt from its first `pictures` (gathered from `from` to `end` without
// sets); empty when they could not be.
std::vector<std::uint8_t> rebuiltParameterSets(const InputFile& input, std::uint64_t from, std::uint64_t end,
                                               const std::vector<std::vector<std::uint8_t>>& pictures) {
  std::printf("The H.264 parameter sets were in the lost index; they are rebuilt from the first pictures.\n");
  const H264ParameterSearch search =
      rebuildH264Parameters(pictures, [&](const std::vector<std::uint8_t>& sets) {
        MdatScan under(input, from, end, sets);
        return under.parameterSetsFound() ? firstPictures(under) : std::vector<std::vector<std::uint8_t>>{};
      });
  if (!search.found) {
    std::printf("No parameter sets were found under which the first keyframe decodes.\n");
    return {};
  }
  std::printf("Rebuilt parameter sets: %u x %u, %s, %u trial decodes%s.\n", search.width, search.height,
              search.sets.cabac ? "CABAC" : "CAVLC", search.trials,
              search.fromSettings ? ", with the encoder's stated settings" : "");
  if (!search.defaults.empty()) {
    std::string defaults;
    for (const std::string& taken : search.defaults) defaults += (defaults.empty() ? "" : ", ") + taken;
    std::printf("Taken by default: %s.\n", defaults.c_str());
  }
  return search.annexB;
}

// The same, the pictures gathered from the data.
std::vector<std::uint8_t> rebuiltParameterSets(const InputFile& input, std::uint64_t from, std::uint64_t end) {
  MdatScan scan(input, from, end);
  const std::vector<std::vector<std::uint8_t>> pictures = firstPictures(scan);
  return rebuiltParameterSets(input, from, end, pictures);
}

// No index: the media data scanned for H.264 units.
StageOutcome previewWithoutIndex(const IsoMediaProbe& probe, const Options& options, const InputFile& input,
                                 const std::string& inputPath, const std::string& outputPath) {
  std::printf("ISO media file (MP4/MOV) without its index (moov box): its media data is scanned for H.264 "
              "units.\n");
  if (probe.mediaData == kNotFound) {
    std::printf("No media data (mdat box) was found, so no preview was written.\n");
    return StageOutcome::Failed;
  }
  std::optional<MdatScan> scan(std::in_place, input, probe.mediaData, probe.mediaEnd);
  if (!scan->parameterSetsFound()) {
    const std::vector<std::uint8_t> sets = rebuiltParameterSets(input, probe.mediaData, probe.mediaEnd);
    if (sets.empty()) return StageOutcome::Failed;
    scan.emplace(input, probe.mediaData, probe.mediaEnd, sets);
    if (!scan->parameterSetsFound()) return StageOutcome::Failed;
    std::printf("%s", findCodec(kCodecH264)->announcement);
  } else {
    std::printf("%s", findCodec(kCodecH264)->announcement);
    std::printf("The stream's own parameter sets state the picture size.\n");
  }
  if (options.audioRequested) {
    // The sound: raw AAC frames between the video units.
    MdatScan probeScan(input, probe.mediaData, probe.mediaEnd, scan->facts().videoForm.parameterSets);
    // A rate the stream states (its VUI timing) is the clock's measure.
    const double statedRate = options.frameRate != 0.0 ? options.frameRate : scan->facts().frameRate;
    const MdatAudio audio = findMdatAudio(probeScan, usableFrameRate(statedRate) ? statedRate : 0.0);
    if (audio.found) {
      std::printf("The media data holds AAC LC, %u channel%s at %u Hz (inferred from its frames), which gives "
                  "the video %.3f frames per second.\n",
                  static_cast<unsigned>(audio.channels), audio.channels == 1 ? "" : "s",
                  static_cast<unsigned>(audio.sampleRate), audio.frameRate);
      MdatWithAudio withAudio(*scan, audio);
      return previewFromContainer(withAudio, options, input, inputPath, outputPath);
    }
    std::printf("No AAC sound was found between the video units.\n");
  }
  Options videoOnly = options;
  videoOnly.audioRequested = false;
  return previewFromContainer(*scan, videoOnly, input, inputPath, outputPath);
}

// AVI chunk tags: a file that shows them after its lost start is left to
// the AVI scan.
constexpr const char* kAviTags[] = {"00dc", "01wb", "movi", "idx1", "00wb", "01dc"};
constexpr std::uint32_t kAviTagReach = 1u << 20;

bool showsAviTags(const InputFile& input, std::uint64_t from) {
  const ReadBlock block = input.readAt(from, kAviTagReach);
  for (const char* tag : kAviTags) {
    if (memmem(block.bytes.get(), block.count, tag, 4) != nullptr) return true;
  }
  return false;
}

// A file that lost its start and holds no moov may still be the media data
// of an MP4 (a faststart file's index went with its start): H.264 units
// behind lengths, with their parameter sets. Nothing when it is not that.
std::optional<StageOutcome> previewLostStart(const Options& options, const InputFile& input,
                                             const std::string& inputPath, const std::string& outputPath) {
  const std::uint64_t dataStart = input.findDataStart();
  if (dataStart == 0 || dataStart == kNotFound) return std::nullopt;
  std::optional<MdatScan> scan(std::in_place, input, dataStart, input.size());
  if (!scan->parameterSetsFound()) {
    // The sets went with the start (in the index, or the first keyframe):
    // rebuilt when the data holds a run of pictures that follow on.
    if (!scan->startAtKeyframe()) return std::nullopt;
    const std::vector<std::vector<std::uint8_t>> pictures = firstPictures(*scan, true);
    if (pictures.size() < kLeastPicturesOfAStream) return std::nullopt;
    // Most of them follow on by their frame numbers, as pictures of one
    // stream do and other bytes taken for pictures do not.
    const H264SliceLayout layout = readH264SliceLayout(pictures);
    if (layout.picturesFollowing < kLeastPicturesOfAStream || 2 * layout.picturesFollowing <= layout.picturesRead) {
      return std::nullopt;
    }
    std::printf("The file's start is lost and no index (moov box) was found; its data is scanned for H.264 "
                "units.\n");
    const std::vector<std::uint8_t> sets = rebuiltParameterSets(input, dataStart, input.size(), pictures);
    if (sets.empty()) return StageOutcome::Failed;
    scan.emplace(input, dataStart, input.size(), sets);
    if (!scan->parameterSetsFound()) return StageOutcome::Failed;
  } else {
    std::printf("The file's start is lost and no index (moov box) was found; its data is scanned for H.264 "
                "units.\n");
  }
  std::printf("%s", findCodec(kCodecH264)->announcement);
  if (options.audioRequested) std::printf("Audio is not kept from a file without its index yet.\n");
  Options videoOnly = options;
  videoOnly.audioRequested = false;
  return previewFromContainer(*scan, videoOnly, input, inputPath, outputPath);
}

}  // namespace

std::optional<StageOutcome> runIsoMediaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath) {
  // An AVI that lost its head shows its chunks right after the zeros: it is
  // left to the AVI scan without the whole file being read for a moov.
  const std::uint64_t dataStart = input.findDataStart();
  if (dataStart != 0 && dataStart != kNotFound && showsAviTags(input, dataStart)) return std::nullopt;
  const IsoMediaProbe probe = probeIsoMedia(input);
  if (!probe.isoMedia) return previewLostStart(options, input, inputPath, outputPath);
  if (!probe.moov.found()) return previewWithoutIndex(probe, options, input, inputPath, outputPath);
  std::printf("ISO media file (MP4/MOV): its index (moov box) is at 0x%08llX%s.\n",
              static_cast<unsigned long long>(probe.moov.offset), probe.moov.walked ? "" : ", found past the damage");
  if (probe.moov.cut) std::printf("The index is cut by the end of the file; what it still lists is used.\n");
  if (probe.moov.size > kMaxMoovSize) {
    std::printf("The index is larger than %llu MB, more than Kinotrail reads.\n",
                static_cast<unsigned long long>(kMaxMoovSize >> 20));
    return StageOutcome::Failed;
  }
  Mp4Reader reader(input, probe.moov);
  const ContainerFacts& facts = reader.facts();
  if (facts.codec == kCodecNull || findCodec(facts.codec) == nullptr) {
    if (!facts.videoRefusal.empty()) {
      std::printf("%s\n", facts.videoRefusal.c_str());
    } else {
      std::printf("The index lists no video track.\n");
    }
    return StageOutcome::Failed;
  }
  std::printf("%s", findCodec(facts.codec)->announcement);
  noteGivenCodec(options, facts);
  std::printf("%u of the %u video samples the index lists lie within the file.\n", facts.videoUnitsThere,
              facts.videoUnitsStated);
  if (!reader.hasVideo()) {
    // The sample tables did not read, but the sample description did: its
    // parameter sets let the media data be scanned.
    std::uint64_t from = probe.mediaData, end = probe.mediaEnd;
    if (from == kNotFound && input.findDataStart() < probe.moov.offset) {
      from = input.findDataStart();
      end = probe.moov.offset;
    }
    if (facts.codec != kCodecH264 || from == kNotFound) {
      std::printf("No frame could be kept, so no preview was written.\n");
      return StageOutcome::Failed;
    }
    std::vector<std::uint8_t> sets = facts.videoForm.parameterSets;
    if (sets.empty()) {
      // The sample description lost its parameter sets too: rebuilt.
      std::printf("The index's sample tables are damaged; the media data is scanned for H.264 units.\n");
      sets = rebuiltParameterSets(input, from, end);
      if (sets.empty()) return StageOutcome::Failed;
    } else {
      std::printf("The index's sample tables are damaged; the media data is scanned for H.264 units with its "
                  "parameter sets.\n");
    }
    if (options.audioRequested) std::printf("Audio is not kept from a file without its index yet.\n");
    MdatScan scan(input, from, end, sets, facts.videoForm.lengthSize);
    Options videoOnly = options;
    videoOnly.audioRequested = false;
    return previewFromContainer(scan, videoOnly, input, inputPath, outputPath);
  }
  return previewFromContainer(reader, options, input, inputPath, outputPath);
}
