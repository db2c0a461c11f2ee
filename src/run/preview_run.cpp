// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/preview_run.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "common/codec_table.h"
#include "container/avi/avi_scan_container.h"
#include "run/codec_from_bytes.h"
#include "run/command_line.h"
#include "run/audio_lead.h"
#include "run/contact_sheet_stage.h"
#include "run/container_refusal.h"
#include "run/matroska_preview_run.h"
#include "run/copy_loop.h"
#include "run/resolution_sweep.h"
#include "run/frame_rate_vote.h"
#include "run/mp4_preview_run.h"
#include "run/options.h"
#include "run/run_plan.h"
#include "run/scan_facts.h"
#include "run/source_position.h"
#include "run/preview_audio.h"
#include "run/start_decode_check.h"
#include "run/stated_size_search.h"
#include "run/stream_form.h"
#include "source/avi_header.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "writer/output_file.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

// The text spells out div3 and formats nothing, although settleCodec passes the name as a value,
// so a change of the default codec has to be made in both places.
constexpr ReportLine kNoCodecGiven{"no_codec_given", ReportTopic::Codec, "No codec entered, using default (div3)...\n",
                                   "name source"};
constexpr ReportLine kCodecUnknown{"codec_unknown", ReportTopic::Refusal, "Codec not supported, sorry...\n", "name"};
constexpr ReportLine kNoPadding{"no_padding", ReportTopic::DataStart, "No null padding at start of file...\n",
                                "data_start"};
constexpr ReportLine kAllZeros{"all_zeros", ReportTopic::Refusal, "File is made entirely of zeros. Try zipping it!\n", ""};
// The text takes three values but only the first has a field name; the dashes stand for the other
// two, which repeat the same offset in other units.
constexpr ReportLine kNullPadding{"null_padding", ReportTopic::DataStart,
                                  "\nNull padding at start of file, data begins at address 0x%08llX\n"
                                  "(which is %llu bytes (%f MB) into the file).\n",
                                  "data_start - -"};
constexpr ReportLine kForcedDetection{"forced_detection", ReportTopic::Note, "\nForcing resolution detection...\n", ""};
constexpr ReportLine kHeaderPresent{"header_present", ReportTopic::Container,
                                    "AVI Header present at beginning of file.\n", "container"};
constexpr ReportLine kSizeIs{"size", ReportTopic::PictureSize, "Resolution is %d x %d.\n", "width height how"};
// Shares its name with the line below, but sits under the picture size topic because it carries
// the size that replaces the header's; the other one has no size to give and is only a note.
constexpr ReportLine kHeaderSizeWrongGiven{
    "header_size_wrong", ReportTopic::PictureSize,
    "That resolution cannot be right, using command-line input resolution %d x %d.\n", "width height how"};
constexpr ReportLine kHeaderSizeWrong{"header_size_wrong", ReportTopic::Note,
                                      "That resolution cannot be right, prepping for detection scan...\n", ""};
constexpr ReportLine kHeaderRateWrong{"header_rate_wrong", ReportTopic::FrameRate,
                                      "The header holds no valid framerate, using %f frames per second.\n", "fps how"};
constexpr ReportLine kNoSizeGiven{"no_size_given", ReportTopic::Note,
                                  "No resolution entered, prepping for detection scan...\n", ""};
constexpr ReportLine kHeaderCodecOverruled{"header_codec_overruled", ReportTopic::Codec,
                                           "The file's header names codec %s; using %s as given with -c.\n",
                                           "header_names name source"};
constexpr ReportLine kHeaderCodecUnknown{
    "header_codec_unknown", ReportTopic::Refusal,
    "The file's header names codec %s, which Kinotrail cannot preview; give a codec with -c to try anyway.\n",
    "header_names"};
constexpr ReportLine kHeaderCodecMapped{"header_codec", ReportTopic::Codec,
                                        "The file's header names codec %s, so the %s codec is used instead.\n",
                                        "header_names name source"};
constexpr ReportLine kHeaderMended{
    "header_mended", ReportTopic::Note,
    "The header's chunk sizes are off in %u places; its records are read at the tags found beside them.\n",
    "places"};
constexpr ReportLine kTooFewKeyframes{"too_few_keyframes", ReportTopic::Refusal,
                                      "There are less than %d keyframes in this file; it has %d.\n",
                                      "start_keyframe keyframes"};
constexpr ReportLine kSizeTooLarge{"size_too_large", ReportTopic::Refusal,
                                   "Previews are limited to %u pixels a side; %d x %d is larger.\n",
                                   "limit width height"};
constexpr ReportLine kSizeUnusable{"size_unusable", ReportTopic::Refusal,
                                   "Cannot make a playable preview at %d x %d; give the resolution with -h and -v.\n",
                                   "width height"};
// The rate is written out in the text and not formatted from the fps value passed along, so the
// wording has to be kept in step with kDefaultFrameRate.
constexpr ReportLine kRateGuessed{
    "rate_guessed", ReportTopic::FrameRate,
    "Frame rate not found: at the default 24.5 fps the preview may play too fast or slow: give -r.\n", "fps how"};
constexpr ReportLine kDataStartFound{"data_start", ReportTopic::DataStart, nullptr, "data_start"};
constexpr ReportLine kAviInput{"avi", ReportTopic::Container, nullptr, "container"};
// Goes by the same name and fields as kHeaderCodecMapped, since both say which codec the header
// led to; this one has no text because the codec in use does not change.
constexpr ReportLine kHeaderCodecAgrees{"header_codec", ReportTopic::Codec, nullptr, "header_names name source"};
constexpr ReportLine kSheetFailed{
    "sheet_failed", ReportTopic::Refusal,
    "Writing contact sheet %s failed: %s\n"
    "Output file %s is not written either: the preview and its sheet take their names together.\n",
    "sheet cause path"};

// The codec the run starts from, and whether -c gave it.
struct CodecChoice {
  fourcc codec = kCodecNull;
  // Stays true when -c names the default codec, so a div3 asked for outright is not replaced by
  // the header's codec, while a defaulted div3 may be.
  bool given = false;
};

// -c with anything but "null", else the default; nothing, after its line,
// when the table has no such codec.
std::optional<CodecChoice> settleCodec(const Options& options) {
  CodecChoice choice{options.codec, options.codec != kCodecNull};
  if (!choice.given) {
    runReport().tell(kNoCodecGiven, {"div3", "default"});
    choice.codec = kCodecDiv3;
  }
  // A code that passes here has a row in the codec table. The run relies on that later, when it
  // dereferences what findCodec returns without a test.
  if (const CodecInfo* info = findCodec(choice.codec)) {
    runReport().tell(kCodecAnnounced, {info->announcement, fourccText(info->code), choice.given ? "-c" : "default"});
    return choice;
  }
  runReport().tell(kCodecUnknown, {fourccText(choice.codec)});
  printKnownCodecs();
  return std::nullopt;
}

// Where the input's data begins, and whether an AVI header begins it.
struct DataStart {
  std::uint64_t offset = 0;
  bool headerPresent = false;
};

// Nothing, after its line, when the input holds only zeros.
std::optional<DataStart> settleDataStart(const InputFile& input) {
  DataStart start;
  start.offset = input.findDataStart();
  // A header is looked for only when the data begins at offset 0. After padding headerPresent
  // stays false, so size, rate and codec then come from the switches or from the chunks.
  if (start.offset == 0) {
    start.headerPresent = input.hasAviHeader();
    runReport().tell(kNoPadding, {0});
  } else if (start.offset == kNotFound) {
    // kNotFound has to be told apart before the last branch, which would print it as an address.
    runReport().tell(kAllZeros);
    return std::nullopt;
  } else {
    const auto offset = static_cast<unsigned long long>(start.offset);
    // Data found at offset 3145728, for example, is told as address 0x00300000, 3145728 bytes and
    // 3.000000 MB, since the offset is divided by 1048576.
    runReport().tell(kNullPadding, {offset, offset, start.offset / 1048576.0});
  }
  runReport().tell(kBlankLine);
  return start;
}

// A header whose scale is 0, or whose rate/scale lies outside the rates a
// preview can be written at, gives no frame rate.
bool validFrameRate(double rate) { return std::isfinite(rate) && usableFrameRate(rate); }

// The size and rate that the switches and the header give; a size of 0 x 0
// is left to detection, a defaulted rate to the frame-rate stage.
struct SizeAndRate {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  double frameRate = 0.0;
  // Keeps a rate nobody stated apart from a real one of the same value: only a defaulted rate is
  // put to the frame rate vote, and the audio search is not given it as the video's rate.
  bool frameRateDefaulted = false;
};

// Sets the rate and its flag together; a default rate without the flag would pass for one that was
// given, and the vote would be skipped.
void useDefaultFrameRate(SizeAndRate& given) {
  runReport().tell(kRateDefault, {kDefaultFrameRate, "default"});
  given.frameRate = kDefaultFrameRate;
  given.frameRateDefaulted = true;
}

// Picks size and rate by one of three paths. Forced detection ignores the header's size but may
// take its rate; a header otherwise goes before -h, -v and -r as long as its values are usable;
// without a header the switches stand alone. A size left at 0 x 0 makes runPreview search for one.
SizeAndRate settleSizeAndRate(const Options& options, bool headerPresent, const HeaderVideo& header) {
  SizeAndRate given{options.width, options.height, options.frameRate, false};
  if (options.forceDetection) {
    runReport().tell(kForcedDetection);
    // With -r given nothing is looked up here, so under forced detection the switch goes before
    // the header's rate, the reverse of the order used below.
    if (given.frameRate == 0.0) {
      // Without -r the header's own rate is used when there is one; the
      // header's size is not, since detection was asked for.
      const double headerRate = headerPresent ? header.frameRate : 0.0;
      if (validFrameRate(headerRate)) {
        given.frameRate = headerRate;
        runReport().tell(kRateIs, {given.frameRate, "header"});
      } else {
        useDefaultFrameRate(given);
      }
    }
  } else if (headerPresent) {
    // The header's size is taken and told before it is tested, so the lines about a wrong
    // resolution refer to a size the reader has already seen.
    given.width = header.width;
    given.height = header.height;
    const double headerRate = header.frameRate;
    runReport().tell(kHeaderPresent, {"AVI"});
    runReport().tell(kSizeIs, {given.width, given.height, "header"});
    if (!usablePictureSize(given.width, given.height)) {
      // A damaged header: the size from -h and -v when given, else the size
      // is found as if there were no header.
      if (usablePictureSize(options.width, options.height)) {
        given.width = options.width;
        given.height = options.height;
        runReport().tell(kHeaderSizeWrongGiven, {given.width, given.height, "-h -v"});
      } else {
        runReport().tell(kHeaderSizeWrong);
        // Both sides are cleared, since runPreview searches for a size only when width and height
        // are both 0; one leftover side would keep a damaged size in the plan.
        given.width = 0;
        given.height = 0;
      }
    }
    // A valid header rate replaces one from -r: with 25 in the header and -r 30, the preview runs
    // at 25.
    if (validFrameRate(headerRate)) {
      given.frameRate = headerRate;
      runReport().tell(kRateIs, {given.frameRate, "header"});
    } else {
      // An invalid header rate leaves -r in force, and the default comes in only without it. The
      // fields are set here and not through useDefaultFrameRate, which would tell a second line
      // about the same rate.
      if (given.frameRate == 0.0) {
        given.frameRate = kDefaultFrameRate;
        given.frameRateDefaulted = true;
      }
      runReport().tell(kHeaderRateWrong, {given.frameRate, given.frameRateDefaulted ? "default" : "-r"});
    }
  } else {
    // Only 0 x 0 counts as no size. With just one of -h and -v given, the pair is told as given
    // and no search is started for it.
    if (given.width == 0 && given.height == 0) {
      runReport().tell(kNoSizeGiven);
    } else {
      runReport().tell(kSizeGiven, {given.width, given.height, "-h -v"});
    }
    if (given.frameRate == 0.0) {
      useDefaultFrameRate(given);
    } else {
      runReport().tell(kRateGiven, {given.frameRate, "-r"});
    }
  }
  return given;
}

// A file whose header names its codec is previewed with that codec: the
// header's code chooses it when none was given, and a code that names none
// of the table fails the run (nothing returned), since no player would
// decode the preview. When -c was given it stands, and a differing header
// is only noted.
std::optional<fourcc> honourHeaderCodec(const CodecChoice& choice, bool headerPresent, const HeaderVideo& header) {
  // With no header, or one that names no codec, the choice stands as settled, whether it came from
  // -c or from the default.
  if (!headerPresent || !header.namesCompression) return choice.codec;
  const fourcc named = header.compression;
  const CodecInfo* mapped = codecForHeaderCode(named);
  // The comparison uses the table's own code for the header's codec, so differing header codes
  // that map to the same row all count as agreement.
  if (mapped != nullptr && mapped->code == choice.codec) {
    if (!choice.given) runReport().tell(kHeaderCodecAgrees, {fourccLabel(named), fourccText(choice.codec), "header"});
    return choice.codec;
  }
  const std::string label = fourccLabel(named);
  // Tested before the null check below, so that -c can force a preview even when the header's code
  // maps to nothing in the table.
  if (choice.given) {
    runReport().tell(kHeaderCodecOverruled, {label, fourccText(choice.codec), "-c"});
    return choice.codec;
  }
  if (mapped == nullptr) {
    runReport().tell(kHeaderCodecUnknown, {label});
    return std::nullopt;
  }
  runReport().tell(kHeaderCodecMapped, {label, fourccText(mapped->code), "header"});
  // settleCodec has already announced the default codec by now, so the one that replaces it is
  // announced again.
  runReport().tell(kCodecAnnounced, {mapped->announcement, fourccText(mapped->code), "header"});
  return mapped->code;
}

}  // namespace

// Runs the preview from opening the input to naming the output. Other containers are offered the
// input first; then codec, size and rate are settled from switches and header into a RunPlan, the
// start keyframe is found, a missing size is searched for and the start is test-decoded. Audio,
// frame rate vote, copying and the contact sheet follow in that order, each reading the plan the
// earlier steps filled. Each early return comes before output.commit, so a failed stage never
// reaches the point where the files take their names.
StageOutcome runPreview(const Options& options, const std::string& inputPath, const std::string& outputPath) {
  const std::optional<InputFile> opened = openInput(inputPath, runReport());
  if (!opened) return StageOutcome::Failed;
  const InputFile& input = *opened;
  // The preview and its sheet, handed to the stages that write them.
  PreviewOutput output(runReport());
  // The output path is checked against the opened input before any scanning, so an unusable one
  // ends the run early.
  if (!output.check(outputPath, input.descriptor())) return StageOutcome::Failed;
  runReport().tell(kBlankLine);
  if (input.findDataStart() != kNotFound) runReport().tell(kDataStartFound, {input.findDataStart()});
  // An empty result means the input is not this stage's to handle, and the next is tried; any
  // outcome, a failure included, ends the run here.
  if (const std::optional<StageOutcome> mkv = runMatroskaPreview(options, input, inputPath, outputPath, output)) {
    return *mkv;
  }
  if (const std::optional<StageOutcome> iso = runIsoMediaPreview(options, input, inputPath, outputPath, output)) {
    return *iso;
  }
  if (refuseOtherContainer(input)) return StageOutcome::Failed;
  runReport().tell(kAviInput, {"AVI"});
  const std::optional<CodecChoice> choice = settleCodec(options);
  if (!choice) return StageOutcome::Failed;
  const std::optional<DataStart> start = settleDataStart(input);
  if (!start) return StageOutcome::Failed;
  // Without a header an empty AviHeader is passed on, so the later stages need no separate case:
  // they find no records or audio streams in it.
  const AviHeader header = start->headerPresent ? walkAviHeader(input) : AviHeader{};
  if (header.mendedSizes > 0) {
    runReport().tell(kHeaderMended, {header.mendedSizes});
  }
  const HeaderVideo headerVideo = start->headerPresent ? headerVideoOf(input, header) : HeaderVideo{};
  const SizeAndRate given = settleSizeAndRate(options, start->headerPresent, headerVideo);
  const std::optional<fourcc> codec = honourHeaderCodec(*choice, start->headerPresent, headerVideo);
  if (!codec) return StageOutcome::Failed;
  // The last argument tells whether the codec was named by -c or the header, as opposed to being
  // the bare default, when the bytes themselves are consulted.
  const BytesCodec fromBytes = settleCodecFromBytes(input, start->offset, header, *codec,
                                                    choice->given || (start->headerPresent && headerVideo.namesCompression));
  runReport().tell(kBlankLine);

  RunPlan plan;
  plan.codec = fromBytes.codec;
  plan.width = given.width;
  plan.height = given.height;
  plan.frameRate = given.frameRate;
  plan.audioRequested = options.audioRequested;
  plan.dataStart = start->offset;
  plan.headerPresent = start->headerPresent;
  plan.startKeyframe = options.startKeyframe;
  plan.keepTimeline = options.keepTimeline;
  plan.keyframeLimit = options.keyframeLimit;
  plan.byteLimit = options.byteLimit;
  // The dereference needs a codec from the table. settleCodec and honourHeaderCodec return only
  // such codes, and the one settled from the bytes has to be one too.
  plan.videoForm = payloadFormOf(*findCodec(plan.codec), header.formatRecord);

  const ChunkScanner scanner(input, plan.codec, plan.dataStart, fromBytes.streams);
  std::int32_t keyframes = 0;
  // The count comes back through keyframes even when the search fails, and the refusal needs it:
  // asking for keyframe 5 in a file with 3 tells both numbers. A count of 0 gets a further
  // explanation, since a lower start keyframe would not help.
  const ChunkRef startRef = scanner.findNthKeyframe(plan.startKeyframe, &keyframes);
  if (startRef == kNotFound) {
    runReport().tell(kTooFewKeyframes, {plan.startKeyframe, keyframes});
    if (keyframes == 0) explainNoKeyframe(plan, scanner);
    printCodecHint(input, plan.dataStart, plan.codec);
    return StageOutcome::Failed;
  }

  // Where the preview starts: the start keyframe, or the first keyframe
  // that confirmed the size it states.
  ChunkRef previewStart = startRef;
  // The sweep's own trial of the start keyframe found the size: its codec
  // and size need no decode again.
  bool startDecodes = false;
  // Forced detection searches even when -h and -v gave a size. That size stays in the plan until a
  // search replaces it.
  if ((plan.width == 0 && plan.height == 0) || options.forceDetection) {
    // Codecs whose stream header states the picture size have it read from there; for the rest,
    // sizes are tried out by the sweep.
    if (findCodec(plan.codec)->sizeMethod == SizeMethod::StreamHeader) {
      const StatedSize stated =
          runStatedSizeSearch(plan.codec, plan.videoForm, plan.startKeyframe, scanner, startRef, input.descriptor());
      if (stated.outcome != StageOutcome::Done) return stated.outcome;
      plan.width = stated.width;
      plan.height = stated.height;
      // The search may settle on a later keyframe than the one asked for. The preview has to start
      // where the size was confirmed, so everything below uses previewStart and not startRef.
      previewStart = stated.keyframe;
    } else {
      // With unmarked set, the codec version is in doubt as well as the size, so the sweep covers
      // the versions too.
      const SweptSize swept =
          fromBytes.unmarked
              ? sweepMsMpeg4Versions(plan.codec, plan.startKeyframe, scanner, startRef, input.descriptor())
              : runResolutionSweep(plan.codec, plan.startKeyframe, scanner, startRef, input.descriptor());
      if (swept.outcome != StageOutcome::Done) return swept.outcome;
      // A sweep can finish without finding a size. The plan then keeps what it had: a size from -h
      // and -v under forced detection, or 0 x 0, which is left to the size checks below.
      if (swept.found) {
        plan.width = swept.width;
        plan.height = swept.height;
        startDecodes = swept.startDecodes;
      }
    }
  }
  // A preview at such a size would be refused by every player.
  if (plan.width > kMaxPictureSide || plan.height > kMaxPictureSide) {
    // Checked after the searches, so a size that was found is held to the same limit as one that
    // was given or read from the header.
    runReport().tell(kSizeTooLarge, {kMaxPictureSide, plan.width, plan.height});
    return StageOutcome::Failed;
  }
  if (!usablePictureSize(plan.width, plan.height)) {
    runReport().tell(kSizeUnusable, {plan.width, plan.height});
    return StageOutcome::Failed;
  }
  // Needs the final size and start keyframe, as it judges the version by them, and has to come
  // before the decode check below, which uses the codec it settles. A sweep that already decoded
  // the start makes both steps unnecessary.
  if (fromBytes.unmarked && !startDecodes) {
    plan.codec = confirmMsMpeg4Version(plan.codec, scanner, previewStart, plan.width, plan.height);
  }
  if (!startDecodes && !previewKeyframesDecode(plan, scanner, previewStart)) return StageOutcome::Failed;
  if (options.audioRequested) {
    // A defaulted rate is passed as 0, which makes the audio search compare against the standard
    // rates instead of trusting a number the file never stated.
    plan.audio = findPreviewAudio(header, scanner, plan.dataStart, given.frameRateDefaulted ? 0.0 : plan.frameRate);
  }
  // The clock is taken from the first audio stream of the header, so the list must not be empty,
  // and it is of use only when the preview carries audio.
  if (plan.withAudio() && header.walked && !header.audio.empty()) plan.headerAudioClock = audioChunkClockOf(header.audio.front());
  bool rateGuessed = false;
  // Only a defaulted rate is voted on; one from -r or the header stands. The vote is handed the
  // plan with its audio already settled, so it has to stay after the audio search.
  if (given.frameRateDefaulted) {
    if (const std::optional<double> rate = runFrameRateVote(plan, scanner, previewStart)) {
      plan.frameRate = *rate;
    } else {
      // Only remembered here and told after the copy, so a run that fails while copying says
      // nothing about the rate of a preview that does not exist.
      rateGuessed = true;
    }
  }
  AviScanContainer units(scanner, previewStart - 4, scanFactsOf(plan));
  const StageOutcome written = runCopyStage(plan, input, scanner, units, previewStart, outputPath, output);
  if (written != StageOutcome::Done) return written;
  // Nothing in the file told the rate: a guess a person should know of,
  // told beside what was written.
  if (rateGuessed) {
    runReport().tell(kRateGuessed, {kDefaultFrameRate, "default"});
  }
  if (options.contactSheet) {
    // The preview may start well into the input, so the sheet is told how many video frames come
    // before it.
    const std::uint64_t framesBefore = videoFramesBeforePreview(plan, input, scanner, previewStart);
    runContactSheetStage(plan, inputPath, outputPath, output.descriptor(), output, framesBefore);
  }
  // The preview and its sheet take their names together; after that only
  // the farewell runs.
  std::string failure;
  // Filled by commit to tell which of the two files failed. An empty path or the preview's own is
  // reported as a failed output, any other as the sheet's, naming both files because neither is
  // kept.
  std::string failedPath;
  if (!output.commit(failure, &failedPath)) {
    if (failedPath.empty() || failedPath == outputPath) {
      runReport().tell(kOutputFailed, {outputPath, failure});
    } else {
      runReport().tell(kSheetFailed, {failedPath, failure, outputPath});
    }
    return StageOutcome::Failed;
  }
  // Told only after commit has succeeded, when the file really stands under the name given here.
  runReport().tell(kPreviewWritten, {outputPath});
  return StageOutcome::Done;
}
