// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/preview_run.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "common/codec_table.h"
#include "run/console_frame.h"
#include "run/contact_sheet_stage.h"
#include "run/copy_loop.h"
#include "run/detection_votes.h"
#include "run/frame_rate_vote.h"
#include "run/run_settings.h"
#include "run/stated_audio.h"
#include "run/stated_size_search.h"
#include "source/avi_header.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "writer/output_file.h"

namespace {

// Returns whether the codec was given (-c with anything but "null").
bool settleCodec(RunSettings& settings) {
  const bool given = settings.codec != kCodecNull;
  if (!given) {
    std::printf("No codec entered, using default (div3)...\n");
    settings.codec = kCodecDiv3;
  }
  if (const CodecInfo* info = findCodec(settings.codec)) {
    std::printf("%s", info->announcement);
    return given;
  }
  std::printf("Codec not supported, sorry...\n");
  farewell(kExitFailed);
}

void settleDataStart(RunSettings& settings, const InputFile& input) {
  settings.dataStart = input.findDataStart();
  if (settings.dataStart == 0) {
    settings.headerPresent = input.hasAviHeader();
    std::printf("No null padding at start of file...\n");
  } else if (settings.dataStart == kNotFound) {
    std::printf("File is made entirely of zeros. Try zipping it!\n");
    farewell(kExitFailed);
  } else {
    const auto start = static_cast<unsigned long long>(settings.dataStart);
    std::printf("\nNull padding at start of file, data begins at address 0x%08llX\n", start);
    std::printf("(which is %llu bytes (%f MB) into the file).\n", start, settings.dataStart / 1048576.0);
  }
  std::printf("\n");
}

// A header whose scale is 0, or whose rate/scale lies outside the rates a
// preview can be written at, gives no frame rate.
bool validFrameRate(double rate) { return std::isfinite(rate) && usableFrameRate(rate); }

void useDefaultFrameRate(RunSettings& settings) {
  std::printf("Using default framerate of 24.5 frames per second.\n");
  settings.frameRate = kDefaultFrameRate;
  settings.frameRateDefaulted = true;
}

void settleSizeAndRate(RunSettings& settings, const HeaderVideo& header) {
  if (settings.forceDetection) {
    std::printf("\nForcing resolution detection...\n");
    if (settings.frameRate == 0.0) {
      // Without -r the header's own rate is used when there is one; the
      // header's size is not, since detection was asked for.
      const double headerRate = settings.headerPresent ? header.frameRate : 0.0;
      if (validFrameRate(headerRate)) {
        settings.frameRate = headerRate;
        std::printf("Framerate is %f frames per second.\n", settings.frameRate);
      } else {
        useDefaultFrameRate(settings);
      }
    }
  } else if (settings.headerPresent) {
    const std::uint16_t givenWidth = settings.width;
    const std::uint16_t givenHeight = settings.height;
    settings.width = header.width;
    settings.height = header.height;
    const double headerRate = header.frameRate;
    std::printf("AVI Header present at beginning of file.\n");
    std::printf("Resolution is %d x %d.\n", settings.width, settings.height);
    if (!usablePictureSize(settings.width, settings.height)) {
      // A damaged header: the size from -h and -v when given, else the size
      // is found as if there were no header.
      if (usablePictureSize(givenWidth, givenHeight)) {
        settings.width = givenWidth;
        settings.height = givenHeight;
        std::printf("That resolution cannot be right, using command-line input resolution %d x %d.\n",
                    settings.width, settings.height);
      } else {
        std::printf("That resolution cannot be right, prepping for detection scan...\n");
        settings.width = 0;
        settings.height = 0;
      }
    }
    if (validFrameRate(headerRate)) {
      settings.frameRate = headerRate;
      std::printf("Framerate is %f frames per second.\n", settings.frameRate);
    } else {
      if (settings.frameRate == 0.0) {
        settings.frameRate = kDefaultFrameRate;
        settings.frameRateDefaulted = true;
      }
      std::printf("The header holds no valid framerate, using %f frames per second.\n", settings.frameRate);
    }
  } else {
    if (settings.width == 0 && settings.height == 0) {
      std::printf("No resolution entered, prepping for detection scan...\n");
    } else {
      std::printf("Using command-line input resolution %d x %d.\n", settings.width, settings.height);
    }
    if (settings.frameRate == 0.0) {
      useDefaultFrameRate(settings);
    } else {
      std::printf("Using command-line input framerate %f frames per second.\n", settings.frameRate);
    }
  }
}

// A file whose header names its codec is previewed with that codec: the
// header's code chooses it when none was given, and a code that names none
// of the table ends the run, since no player would decode the preview.
// When -c was given it stands, and a differing header is only noted.
void honourHeaderCodec(RunSettings& settings, const HeaderVideo& header, bool codecGiven) {
  if (!settings.headerPresent || !header.namesCompression) return;
  const fourcc named = header.compression;
  const CodecInfo* mapped = codecForHeaderCode(named);
  if (mapped != nullptr && mapped->code == settings.codec) return;
  const std::string label = fourccLabel(named);
  if (codecGiven) {
    std::printf("The file's header names codec %s; using %s as given with -c.\n", label.c_str(),
                fourccText(settings.codec).c_str());
    return;
  }
  if (mapped == nullptr) {
    std::printf("The file's header names codec %s, which Kinotrail cannot preview; give a codec with -c to try "
                "anyway.\n",
                label.c_str());
    farewell(kExitFailed);
  }
  std::printf("The file's header names codec %s, so the %s codec is used instead.\n", label.c_str(),
              fourccText(mapped->code).c_str());
  std::printf("%s", mapped->announcement);
  settings.codec = mapped->code;
}

}  // namespace

bool runPreview(const std::string& inputPath, const std::string& outputPath) {
  RunSettings& settings = runSettings();
  const std::optional<InputFile> opened = openInput(inputPath);
  if (!opened) return false;
  const InputFile& input = *opened;
  std::printf("\n");
  const bool codecGiven = settleCodec(settings);
  settleDataStart(settings, input);
  const AviHeader header = settings.headerPresent ? walkAviHeader(input) : AviHeader{};
  const HeaderVideo headerVideo = settings.headerPresent ? headerVideoOf(input, header) : HeaderVideo{};
  settleSizeAndRate(settings, headerVideo);
  honourHeaderCodec(settings, headerVideo, codecGiven);
  std::printf("\n");

  const ChunkScanner scanner(input, settings.codec, settings.dataStart, streamNumbersOf(header));
  const ChunkRef startRef = scanner.findNthKeyframe(settings.startKeyframe);
  if (startRef == kNotFound) {
    std::printf("There are less than %d keyframes in this file.\n", settings.startKeyframe);
    farewell(kExitFailed);
  }

  // Where the preview starts: the start keyframe, or the first keyframe
  // that confirmed the size it states.
  ChunkRef previewStart = startRef;
  if ((settings.width == 0 && settings.height == 0) || settings.forceDetection) {
    if (findCodec(settings.codec)->sizeMethod == SizeMethod::StreamHeader) {
      previewStart = runStatedSizeSearch(settings, scanner, startRef, input.descriptor());
    } else {
      runResolutionSweep(settings, scanner, startRef, input.descriptor());
    }
  }
  // A preview at such a size would be refused by every player.
  if (!usablePictureSize(settings.width, settings.height)) {
    std::printf("Cannot make a playable preview at %d x %d; give the resolution with -h and -v.\n", settings.width,
                settings.height);
    farewell(kExitFailed);
  }
  if (settings.audioRequested) settleAudio(settings, header, scanner);
  if (settings.frameRateDefaulted) runFrameRateVote(settings, scanner, previewStart);
  const bool written = runCopyStage(settings, input, scanner, previewStart, outputPath);
  if (written && settings.contactSheet) runContactSheetStage(settings, inputPath, outputPath, previewDescriptor());
  // The preview and its sheet take their names together; after that only
  // the farewell runs.
  std::string failure;
  if (written && !commitOutput(failure)) {
    std::printf("Writing output file %s failed: %s\n", outputPath.c_str(), failure.c_str());
    return false;
  }
  return written;
}
