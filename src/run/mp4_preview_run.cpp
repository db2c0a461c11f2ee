// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/mp4_preview_run.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/codec_table.h"
#include "container/mp4/iso_media_probe.h"
#include "container/mp4/mdat_scan.h"
#include "container/mp4/mp4_reader.h"
#include "detect/h264_parameter_search.h"
#include "detect/raw_aac_frames.h"
#include "source/h264_slice_layout.h"
#include "run/container_preview_run.h"
#include "run/lost_avi_head.h"
#include "run/mdat_audio.h"
#include "run/parameter_search_report.h"
#include "run/run_plan.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kIndexCodecStands{"index_codec_stands", ReportTopic::Note,
                                       "The file's index names codec %s; -c %s is not used.\n", "index_names given"};
constexpr ReportLine kSetsRebuilt{
    "parameter_sets_lost", ReportTopic::Note,
    "The H.264 parameter sets were in the lost index; they are rebuilt from the first pictures.\n", ""};
constexpr ReportLine kMdatScanned{
    "mdat_scanned", ReportTopic::Container,
    "ISO media file (MP4/MOV) without its index (moov box): its media data is scanned for H.264 units.\n",
    "container index"};
constexpr ReportLine kNoMdat{"no_mdat", ReportTopic::Refusal,
                             "No media data (mdat box) was found, so no preview was written.\n", ""};
constexpr ReportLine kStreamStatesSize{"stream_states_size", ReportTopic::PictureSize,
                                       "The stream's own parameter sets state the picture size.\n", "how"};
constexpr ReportLine kMdatAudio{"audio", ReportTopic::Audio,
                                "The media data holds %s, %u channel%s at %u Hz (%s), which gives the video %.3f "
                                "frames per second.\n",
                                "format channels - sample_rate - fps how"};
constexpr ReportLine kMdatNoAudio{"audio_none", ReportTopic::Audio,
                                  "No sound (AAC, MP3, MP2 or AC-3) was found between the video units.\n", "format how"};
constexpr ReportLine kHeadlessScanned{
    "headless_scanned", ReportTopic::Container,
    "The file's start is lost and no index (moov box) was found; its data is scanned for H.264 units.\n",
    "container index"};
constexpr ReportLine kNoIndexNoAudio{"audio_none", ReportTopic::Audio,
                                     "Audio is not kept from a file without its index yet.\n", "format how"};
constexpr ReportLine kMoovAt{"moov", ReportTopic::Container, "ISO media file (MP4/MOV): its index (moov box) is at 0x%08llX%s.\n",
                             "moov_offset moov_past_damage container index"};
constexpr ReportLine kMoovCut{"moov_cut", ReportTopic::Note,
                              "The index is cut by the end of the file; what it still lists is used.\n", ""};
constexpr ReportLine kMoovTooLarge{"moov_too_large", ReportTopic::Refusal,
                                   "The index is larger than %llu MB, more than Kinotrail reads.\n", "limit_megabytes"};
constexpr ReportLine kNoVideoTrack{"no_video_track", ReportTopic::Refusal, "The index lists no video track.\n", ""};
constexpr ReportLine kSamplesThere{"samples_there", ReportTopic::Counters,
                                   "%u of the %u video samples the index lists lie within the file.\n",
                                   "samples_there samples_stated"};
constexpr ReportLine kTablesAndSetsDamaged{"sample_tables_damaged", ReportTopic::Note,
                                           "The index's sample tables are damaged; the media data is scanned for "
                                           "H.264 units.\n",
                                           ""};
constexpr ReportLine kTablesDamaged{"sample_tables_damaged", ReportTopic::Note,
                                    "The index's sample tables are damaged; the media data is scanned for H.264 units "
                                    "with its parameter sets.\n",
                                    ""};

void noteGivenCodec(const Options& options, const ContainerFacts& facts) {
  if (options.codec != kCodecNull && options.codec != facts.codec) {
    runReport().tell(kIndexCodecStands, {facts.videoFormat, fourccText(options.codec)});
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

// Without the sets a slice's header cannot be read whole: raw AAC frames
// between the pictures, when they are that, judge the units of `scan`
// instead. `judge` holds the judge as long as the scan is read.
void judgeSoundByAac(MdatScan& scan, const InputFile& input, std::uint64_t from, std::uint64_t end,
                     std::optional<RawAacFrameJudge>& judge) {
  MdatScan gaps(input, from, end);
  AacConfig sound;
  if (!mostRunsAacConfig(gaps, input, sound)) return;
  judge.emplace(sound);
  scan.judgeSoundWith([&judge](const std::uint8_t* bytes, std::size_t length) {
    return judge->opensWithFrame(bytes, length);
  });
}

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
  runReport().tell(kSetsRebuilt);
  const H264ParameterSearch search =
      rebuildH264Parameters(pictures, [&](const std::vector<std::uint8_t>& sets) {
        // Slices judged by their first fields, as the first gathering
        // judged them (a near candidate's header need not read whole), and
        // the sound that mimics them left out by raw AAC frames.
        MdatScan under(input, from, end, sets);
        under.judgeSliceStartsOnly();
        std::optional<RawAacFrameJudge> sound;
        judgeSoundByAac(under, input, from, end, sound);
        return under.parameterSetsFound() ? firstPictures(under) : std::vector<std::vector<std::uint8_t>>{};
      });
  if (!tellParameterSearch(search)) return {};
  return search.annexB;
}

// The same, the pictures gathered from the data.
std::vector<std::uint8_t> rebuiltParameterSets(const InputFile& input, std::uint64_t from, std::uint64_t end) {
  MdatScan scan(input, from, end);
  std::optional<RawAacFrameJudge> judge;
  judgeSoundByAac(scan, input, from, end, judge);
  const std::vector<std::vector<std::uint8_t>> pictures = firstPictures(scan);
  return rebuiltParameterSets(input, from, end, pictures);
}

// No index: the media data scanned for H.264 units.
StageOutcome previewWithoutIndex(const IsoMediaProbe& probe, const Options& options, const InputFile& input,
                                 const std::string& inputPath, const std::string& outputPath, PreviewOutput& output) {
  runReport().tell(kMdatScanned, {"MP4", false});
  if (probe.mediaData == kNotFound) {
    runReport().tell(kNoMdat);
    return StageOutcome::Failed;
  }
  std::optional<MdatScan> scan(std::in_place, input, probe.mediaData, probe.mediaEnd);
  if (!scan->parameterSetsFound()) {
    const std::vector<std::uint8_t> sets = rebuiltParameterSets(input, probe.mediaData, probe.mediaEnd);
    if (sets.empty()) return StageOutcome::Failed;
    scan.emplace(input, probe.mediaData, probe.mediaEnd, sets);
    if (!scan->parameterSetsFound()) return StageOutcome::Failed;
    runReport().tell(kCodecAnnounced, {findCodec(kCodecH264)->announcement, "h264", "bytes"});
  } else {
    runReport().tell(kCodecAnnounced, {findCodec(kCodecH264)->announcement, "h264", "bytes"});
    runReport().tell(kStreamStatesSize, {"parameter sets"});
  }
  if (options.audioRequested) {
    // The sound: raw AAC frames, or frames of MPEG audio or AC-3, between
    // the video units.
    MdatScan probeScan(input, probe.mediaData, probe.mediaEnd, scan->facts().videoForm.parameterSets);
    // A rate the stream states (its VUI timing) is the clock's measure.
    const double statedRate = options.frameRate != 0.0 ? options.frameRate : scan->facts().frameRate;
    const MdatAudio audio = findMdatAudio(probeScan, usableFrameRate(statedRate) ? statedRate : 0.0);
    if (audio.found) {
      runReport().tell(kMdatAudio, {audio.name, static_cast<unsigned>(audio.channels), audio.channels == 1 ? "" : "s",
                                    static_cast<unsigned>(audio.sampleRate),
                                    audio.framed != nullptr ? "read from its frame headers" : "inferred from its frames",
                                    audio.frameRate, "frames"});
      // Raw AAC frames begin where a picture ends: a slice that the sound
      // mimics past a stretch of it ends inside a frame.
      std::optional<RawAacFrameJudge> sound;
      if (audio.framed == nullptr) {
        sound.emplace(AacConfig{audio.objectType, audio.sampleRate, audio.channels});
        scan->judgeSoundWith([&sound](const std::uint8_t* bytes, std::size_t length) {
          return sound->opensWithFrame(bytes, length);
        });
      }
      MdatWithAudio withAudio(*scan, audio);
      return previewFromContainer(withAudio, options, input, inputPath, outputPath, output);
    }
    runReport().tell(kMdatNoAudio, {"none", "none"});
  }
  Options videoOnly = options;
  videoOnly.audioRequested = false;
  return previewFromContainer(*scan, videoOnly, input, inputPath, outputPath, output);
}

// A file that lost its start and holds no moov may still be the media data
// of an MP4 (a faststart file's index went with its start): H.264 units
// behind lengths, with their parameter sets. Nothing when it is not that.
std::optional<StageOutcome> previewLostStart(const Options& options, const InputFile& input,
                                             const std::string& inputPath, const std::string& outputPath,
                                             PreviewOutput& output) {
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
    runReport().tell(kHeadlessScanned, {"MP4", false});
    const std::vector<std::uint8_t> sets = rebuiltParameterSets(input, dataStart, input.size(), pictures);
    if (sets.empty()) return StageOutcome::Failed;
    scan.emplace(input, dataStart, input.size(), sets);
    if (!scan->parameterSetsFound()) return StageOutcome::Failed;
  } else {
    runReport().tell(kHeadlessScanned, {"MP4", false});
    runReport().tell(kSizeFound, {"parameter sets"});
  }
  runReport().tell(kCodecAnnounced, {findCodec(kCodecH264)->announcement, "h264", "bytes"});
  if (options.audioRequested) runReport().tell(kNoIndexNoAudio, {"none", "none"});
  Options videoOnly = options;
  videoOnly.audioRequested = false;
  return previewFromContainer(*scan, videoOnly, input, inputPath, outputPath, output);
}

}  // namespace

std::optional<StageOutcome> runIsoMediaPreview(const Options& options, const InputFile& input,
                                               const std::string& inputPath, const std::string& outputPath,
                                               PreviewOutput& output) {
  // An AVI that lost its head shows its chunks right after the zeros: it is
  // left to the AVI scan without the whole file being read for a moov.
  if (isAviWithLostHead(input)) return std::nullopt;
  const IsoMediaProbe probe = probeIsoMedia(input);
  if (!probe.isoMedia) return previewLostStart(options, input, inputPath, outputPath, output);
  if (!probe.moov.found()) return previewWithoutIndex(probe, options, input, inputPath, outputPath, output);
  runReport().tell(kMoovAt, {static_cast<unsigned long long>(probe.moov.offset),
                             probe.moov.walked ? "" : ", found past the damage", "MP4", true});
  runReport().tell(kSizeFound, {"header"});
  runReport().tell(kAudioSource, {"header"});
  if (probe.moov.cut) runReport().tell(kMoovCut);
  if (probe.moov.size > kMaxMoovSize) {
    runReport().tell(kMoovTooLarge, {static_cast<unsigned long long>(kMaxMoovSize >> 20)});
    return StageOutcome::Failed;
  }
  Mp4Reader reader(input, probe.moov);
  const ContainerFacts& facts = reader.facts();
  if (facts.codec == kCodecNull || findCodec(facts.codec) == nullptr) {
    if (!facts.videoRefusal.empty()) {
      runReport().tell(kVideoRefused, {facts.videoRefusal});
    } else {
      runReport().tell(kNoVideoTrack);
    }
    return StageOutcome::Failed;
  }
  runReport().tell(kCodecAnnounced, {findCodec(facts.codec)->announcement, fourccText(facts.codec), "header"});
  noteGivenCodec(options, facts);
  runReport().tell(kSamplesThere, {facts.videoUnitsThere, facts.videoUnitsStated});
  if (!reader.hasVideo()) {
    // The sample tables did not read, but the sample description did: its
    // parameter sets let the media data be scanned.
    std::uint64_t from = probe.mediaData, end = probe.mediaEnd;
    if (from == kNotFound && input.findDataStart() < probe.moov.offset) {
      from = input.findDataStart();
      end = probe.moov.offset;
    }
    if (facts.codec != kCodecH264 || from == kNotFound) {
      runReport().tell(kNothingKept);
      return StageOutcome::Failed;
    }
    std::vector<std::uint8_t> sets = facts.videoForm.parameterSets;
    if (sets.empty()) {
      // The sample description lost its parameter sets too: rebuilt.
      runReport().tell(kTablesAndSetsDamaged);
      sets = rebuiltParameterSets(input, from, end);
      if (sets.empty()) return StageOutcome::Failed;
    } else {
      runReport().tell(kTablesDamaged);
      runReport().tell(kSizeFound, {"parameter sets"});
    }
    if (options.audioRequested) runReport().tell(kNoIndexNoAudio, {"none", "none"});
    MdatScan scan(input, from, end, sets, facts.videoForm.lengthSize);
    Options videoOnly = options;
    videoOnly.audioRequested = false;
    return previewFromContainer(scan, videoOnly, input, inputPath, outputPath, output);
  }
  return previewFromContainer(reader, options, input, inputPath, outputPath, output);
}
