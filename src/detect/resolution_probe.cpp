// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/resolution_probe.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "common/codec_table.h"
#include "common/cpu_count.h"
#include "detect/picture_padding.h"
#include "detect/row_alignment.h"
#include "detect/size_search.h"
#include "platform/bgr_rows.h"
#include "platform/codec_output.h"
#include "platform/fault_guard.h"

namespace {

constexpr std::uint32_t kBytesPerPixel = kBgrBytesPerPixel;  // 24-bit output
// Larger bounds would not fit the program's memory: a search holds a
// buffer of its largest size for each of its decoders.
constexpr std::uint64_t kMaxDecodeBuffer = 16u << 20;
// A probe of one size (one a keyframe states) holds one buffer, up to the
// largest picture a preview is written for, 8192 x 8192.
constexpr std::uint64_t kMaxOneSizeBuffer = std::uint64_t{8192} * 8192 * kBytesPerPixel;
constexpr std::uint32_t kMaxStep = 1u << 20;
// A run of equal bytes enters the flatness total once it counted more pairs.
constexpr std::uint32_t kLongRunPairs = 12;
// Trials of the search the workers' plan looks ahead, counted in its order
// (sizes it has already had included: a backward pass asks again for the
// sizes of the forward pass before it): the whole search with the run's
// bounds, so that where rejections stand for greater heights (most of
// them) the few sizes left to decode are all there from the start.
constexpr std::size_t kPlannedTrials = 4800;
// The plan is made anew once the workers have fewer sizes of it left per
// worker than this, and the search has gone on by kReplanStep trials since
// it was made and by a kReplanShare-th of the plan: sooner, a plan near the
// search's end would be worked out over and over for the few sizes left,
// and where rejections stand the workers are short of sizes nearly always,
// with the pool passing over the whole plan's known sizes at each new one.
constexpr std::size_t kPlannedPerWorker = 8;
constexpr std::size_t kReplanStep = 32;
constexpr std::size_t kReplanShare = 4;
// Trials of a foreseen keyframe's search planned for the workers: about as
// many as a search asks that finds nothing below 480 lines.
constexpr std::size_t kForeseenTrials = 2400;
// Fewer workers have little time to spare for it: the search's own plan
// keeps them busy to its end.
constexpr std::size_t kForeseeingWorkers = 3;
// Bytes past the end of a decode buffer that a decompressor's colour
// conversion may write: it stores whole vectors, and a row whose width is
// off the 16-pixel grid (a size a keyframe states) does not fill the last.
constexpr std::size_t kConverterSlack = 64;
// A size with as many macroblocks replaces the one found only when its rows
// line up clearly better (a plain scene decodes cleanly at both).
constexpr double kClearlyBetterAligned = 0.8;

std::uint64_t rowBytes(std::uint32_t width) { return bgrRowStride(width); }

void setSize(BITMAPINFOHEADER& format, std::uint32_t width, std::uint32_t height) {
  format.biWidth = static_cast<std::int32_t>(width);
  format.biHeight = static_cast<std::int32_t>(height);
}

// The four codec calls of a trial at the size the formats hold, the decode
// guarded. With a log each call is bracketed onto it; without one the codec
// prints into the caller's capture, and endText gets what the last call
// printed. rejectedFrom, when given, gets the height a rejection stands
// from (Decoder::rejectedFromHeight).
std::int32_t codecCalls(Decoder& decoder, BITMAPINFOHEADER& in, BITMAPINFOHEADER& out, const std::uint8_t* payload,
                        std::uint8_t* picture, CodecOutputLog* log, CodecOutputCapture* capture,
                        std::string* endText, std::uint32_t* rejectedFrom) {
  const auto bracketed = [log](auto call) {
    std::optional<CodecOutputBracket> bracket;
    if (log != nullptr) bracket.emplace(*log);
    call();
  };
  bracketed([&] { decoder.query(in, out); });
  bracketed([&] { decoder.begin(in, out); });
  std::int32_t result = kTrialFailed;
  bracketed([&] {
    long answer = ICERR_OK;
    if (decoder.decompressGuarded(0, in, payload, out, picture, answer)) {
      result = static_cast<std::int32_t>(answer);
      if (answer != ICERR_OK && rejectedFrom != nullptr) *rejectedFrom = decoder.rejectedFromHeight();
    }
  });
  if (capture != nullptr) capture->take();
  bracketed([&] { decoder.end(); });
  if (capture != nullptr && endText != nullptr) *endText = capture->take();
  return result;
}

// No real keyframe is longer than its own picture uncompressed and the
// headers it may carry; decoding one that is would only cost time (hostile
// input: megabytes of noise). A keyframe that states its size carries its
// tables (a JPEG's quantisation and Huffman tables, some 600 bytes), which
// outweigh a tiny picture; one that does not is searched from tiny sizes up,
// where the bound saves most of the decodes.
constexpr std::uint32_t kStatedHeaderRoom = 4096;

bool longerThanPicture(std::uint32_t length, std::uint32_t width, std::uint32_t height, bool statesSize) {
  return length > static_cast<std::uint64_t>(kBytesPerPixel) * width * height + (statesSize ? kStatedHeaderRoom : 0);
}

// One pixel's step of a lane's run of equal bytes: a run that ends is added
// to the total when long. Masks instead of branches (which the compiler
// keeps for conditionals here): in a real picture equal neighbours come and
// go at random, and the mispredicted branches took three times as long.
inline void stepLaneRun(bool equal, std::uint32_t& run, std::uint32_t& total) {
  const std::uint32_t kept = 0u - static_cast<std::uint32_t>(equal);
  const std::uint32_t ended = run & ~kept;
  total += ended & (0u - static_cast<std::uint32_t>(ended > kLongRunPairs));
  run = (run + 1) & kept;
}

// The flatness total: 1 and the closed long runs of equal bytes per lane
// over the first pictureBytes bytes, each byte against the same lane of the
// next pixel. Runs still open at the end are not counted.
std::uint32_t measureFlatness(const std::uint8_t* bytes, std::uint64_t pictureBytes) {
  static_assert(kBytesPerPixel == 3, "one run per lane of a BGR pixel");
  std::uint32_t total = 1;
  std::uint32_t blueRun = 0;
  std::uint32_t greenRun = 0;
  std::uint32_t redRun = 0;
  const std::int64_t limit = static_cast<std::int64_t>(pictureBytes) - 6;
  for (std::int64_t offset = 0; offset < limit; offset += kBytesPerPixel) {
    const std::uint8_t* pixel = bytes + offset;
    stepLaneRun(pixel[0] == pixel[3], blueRun, total);
    stepLaneRun(pixel[1] == pixel[4], greenRun, total);
    stepLaneRun(pixel[2] == pixel[5], redRun, total);
  }
  return total;
}

bool beyondFlatLimit(std::uint32_t total, std::uint32_t width, std::uint32_t height, bool strict) {
  const std::uint32_t pixels = width * height;
  const std::uint32_t share = strict ? 7 : 10;
  const std::uint32_t threshold = 2 * (pixels * share / 50);
  return total > threshold;
}

}  // namespace

namespace {

constexpr ReportLine kProbeCodecRefused{"probe_codec_refused", ReportTopic::Refusal,
                                        "Sorry, this codec is not yet supported for resolution detection.\n", ""};
constexpr ReportLine kProbeNoBuffer{"probe_no_buffer", ReportTopic::Refusal, "No memory for the decode buffer.\n", ""};
constexpr ReportLine kProbeCodecUnopened{"probe_codec_unopened", ReportTopic::Refusal, "Could not open codec.\n", ""};
constexpr ReportLine kProbeDriver{"probe_driver", ReportTopic::Note, "Using driver: %s\n", "driver"};
constexpr ReportLine kProbeStart{"probe_start", ReportTopic::Note, "attempting to determine resolution of unknown frame...\n",
                                 ""};
constexpr ReportLine kProbeFound{"probe_found", ReportTopic::SizeEvidence, "Resolution for this frame is probably %d x %d\n",
                                 "width height"};
constexpr ReportLine kProbeProgress{"probe_progress", ReportTopic::Progress, "Progress: %d percent\r", "percent"};
constexpr ReportLine kProbeSplit{"probe_split", ReportTopic::SizeEvidence, "multiple resolutions found for this keyframe\n",
                                 ""};

// The driver's name as the console shows it: its characters below 128.
std::string narrowText(const wchar_t* text) {
  std::string narrow;
  for (; *text != L'\0'; ++text) {
    if (*text > 0 && *text < 128) narrow += static_cast<char>(*text);
  }
  return narrow;
}

}  // namespace

ResolutionProbe::ResolutionProbe(Report& report)
      : codecType_(makeFourcc("VIDC")),
      trialWorkers_(std::min(usableProcessors() - 1, kMaxTrialWorkers)),
      report_(report) {
  inputFormat_ = BITMAPINFOHEADER{};
  inputFormat_.biSize = sizeof(BITMAPINFOHEADER);
  inputFormat_.biPlanes = 1;
  inputFormat_.biBitCount = 24;
  outputFormat_ = inputFormat_;
  outputFormat_.biCompression = BI_RGB;
}

ResolutionProbe::~ResolutionProbe() {
  endProbe();
  pool_.reset();
}

bool ResolutionProbe::setCodec(fourcc value) {
  const CodecInfo* info = findCodec(value);
  if (info == nullptr || info->sizeMethod == SizeMethod::None) {
    report_.tell(kProbeCodecRefused);
    return false;
  }
  codec_ = value;
  judgesFlatness_ = info->judgesFlatness;
  inputFormat_.biCompression = value;
  return true;
}

bool ResolutionProbe::setMinWidth(std::uint32_t value) {
  minWidth_ = value;
  return true;
}

bool ResolutionProbe::setMinHeight(std::uint32_t value) {
  minHeight_ = value;
  return true;
}

bool ResolutionProbe::setMaxWidth(std::uint32_t value) {
  maxWidth_ = value;
  return true;
}

bool ResolutionProbe::setMaxHeight(std::uint32_t value) {
  maxHeight_ = value;
  return true;
}

bool ResolutionProbe::setStep(std::uint32_t value) {
  step_ = value;
  return true;
}

void ResolutionProbe::protectInput(int inputFd) { protectFromCodecOutput(inputFd); }

std::uint32_t ResolutionProbe::foundWidth() const {
  return resultWidth_;
}

std::uint32_t ResolutionProbe::foundHeight() const {
  return resultHeight_;
}

bool ResolutionProbe::boundsUsable() const {
  return step_ > 0 && step_ <= kMaxStep && minWidth_ > 0 && minHeight_ > 0 && minWidth_ <= maxWidth_ &&
         minHeight_ <= maxHeight_ &&
         rowBytes(maxWidth_) * maxHeight_ <=
             (minWidth_ == maxWidth_ && minHeight_ == maxHeight_ ? kMaxOneSizeBuffer : kMaxDecodeBuffer);
}

bool ResolutionProbe::beginProbe(const std::uint8_t* payload, std::uint32_t length) {
  endProbe();
  // Foreseen for this call only, whatever becomes of it.
  std::vector<std::vector<std::uint8_t>> toForesee = std::move(toForesee_);
  toForesee_.clear();
  codecUnavailable_ = false;
  if (!boundsUsable()) return false;
  setSize(inputFormat_, minWidth_, minHeight_);
  setSize(outputFormat_, minWidth_, minHeight_);
  inputFormat_.biSizeImage = length;
  outputFormat_.biSizeImage = (outputFormat_.biBitCount / 8) * minHeight_ * minWidth_;

  // Not cleared: every trial writes the part it uses.
  decodeBufferSize_ = static_cast<std::size_t>(rowBytes(maxWidth_) * maxHeight_);
  decodeBuffer_.reset(new (std::nothrow) std::uint8_t[decodeBufferSize_ + kConverterSlack]);
  if (!decodeBuffer_) {
    report_.tell(kProbeNoBuffer);
    decodeBufferSize_ = 0;
    codecUnavailable_ = true;
    return false;
  }

  decoder_ = Decoder(codecType_, inputFormat_.biCompression);
  if (!decoder_.open()) {
    report_.tell(kProbeCodecUnopened);
    endProbe();
    codecUnavailable_ = true;
    return false;
  }
  ICINFO info{};
  const bool identified = ICInfo(codecType_, inputFormat_.biCompression, &info);
  if (identified) report_.tell(kProbeDriver, {narrowText(info.szDriver)});
  report_.tell(kProbeStart);
  log_ = std::make_unique<CodecOutputLog>();
  statesSize_ = decoder_.statesSize(inputFormat_, payload);
  decodes_ = 0;
  lastEndText_.clear();
  repeatable_ = identified && (info.dwFlags & kDecompressorRepeatable) != 0;
  if (!pool_ || poolRemembers_ != repeatable_ || poolJudgesFlatness_ != judgesFlatness_ ||
      poolCodec_ != inputFormat_.biCompression ||
      poolBufferSize_ != decodeBufferSize_) {
    openPool();
  }
  // A foreseen keyframe when these are its bytes, with what its workers
  // found; else a copy, which decodes under way may outlive the call.
  const auto sameBytes = [](const TrialPayload& held, const std::uint8_t* bytes, std::size_t count) {
    return held->size() == count && std::equal(held->begin(), held->end(), bytes);
  };
  TrialPayload subject;
  for (const TrialPayload& held : foreseen_) {
    if (sameBytes(held, payload, length)) subject = held;
  }
  if (!subject) subject = std::make_shared<const std::vector<std::uint8_t>>(payload, payload + length);
  pool_->begin(subject);
  // The keyframes foreseen now, each one foreseen already with what its
  // workers found.
  std::vector<TrialPayload> foreseen;
  std::vector<TrialPool::Foreseen> planned;
  for (std::vector<std::uint8_t>& bytes : toForesee) {
    // A keyframe that states its size decodes alike at every size: one
    // decode answers every trial, and workers would only repeat it.
    BITMAPINFOHEADER foreseenFormat = inputFormat_;
    foreseenFormat.biSizeImage = static_cast<std::uint32_t>(bytes.size());
    if (bytes.empty() || pool_->workers() < kForeseeingWorkers || decoder_.statesSize(foreseenFormat, bytes.data())) {
      continue;
    }
    TrialPayload held;
    for (const TrialPayload& before : foreseen_) {
      if (sameBytes(before, bytes.data(), bytes.size())) held = before;
    }
    if (!held) held = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    foreseen.push_back(held);
    // Its search from the start, as if every trial rejected its size:
    // where nothing decodes below the real size, the search it will make.
    planned.push_back({held, SizeSearch(SearchBounds{minWidth_, maxWidth_, minHeight_, maxHeight_, step_})
                                 .upcoming(kForeseenTrials)});
  }
  foreseen_ = std::move(foreseen);
  pool_->foresee(std::move(planned));
  return true;
}

void ResolutionProbe::foresee(const std::uint8_t* payload, std::uint32_t length) {
  if (trialWorkers_ == 0 || payload == nullptr || toForesee_.size() >= kMaxForeseen) return;
  try {
    toForesee_.emplace_back(payload, payload + length);
  } catch (const std::bad_alloc&) {
    // That call decodes it without help.
  }
}

// A pool for the decompressor and the bounds of the call beginning, with
// workers when it remembers and the search has more than one size to try.
void ResolutionProbe::openPool() {
  pool_.reset();
  workerDecoders_.clear();
  foreseen_.clear();
  poolRemembers_ = repeatable_;
  poolJudgesFlatness_ = judgesFlatness_;
  poolCodec_ = inputFormat_.biCompression;
  poolBufferSize_ = decodeBufferSize_;
  if (repeatable_ && !(minWidth_ == maxWidth_ && minHeight_ == maxHeight_)) openWorkers();
  pool_ = std::make_unique<TrialPool>(
      workerDecoders_.size(), repeatable_,
      [this](std::size_t decoder, const std::vector<std::uint8_t>& payload, std::uint32_t width,
             std::uint32_t height) { return decodeTrial(decoder, payload, width, height); });
}

void ResolutionProbe::openWorkers() {
  for (std::uint32_t i = 0; i < trialWorkers_; ++i) {
    TrialDecoder decoder;
    decoder.picture.reset(new (std::nothrow) std::uint8_t[decodeBufferSize_ + kConverterSlack]);
    if (!decoder.picture) break;
    decoder.decoder = Decoder(codecType_, inputFormat_.biCompression);
    if (!decoder.decoder.open()) break;
    decoder.inputFormat = inputFormat_;
    decoder.outputFormat = outputFormat_;
    workerDecoders_.push_back(std::move(decoder));
  }
}

// Runs on the probe's thread (decoder 0) or on a worker's; touches only that
// decoder's own formats and buffer, and nothing a probe call changes (the
// workers decode a foreseen keyframe between calls). A repeatable
// decompressor prints through printCodecText, so its text is kept with the
// outcome; any other decodes on the probe's thread only, each call
// bracketed onto the codec log.
TrialOutcome ResolutionProbe::decodeTrial(std::size_t decoder, const std::vector<std::uint8_t>& payload,
                                          std::uint32_t width, std::uint32_t height) {
  Decoder* codec = &decoder_;
  BITMAPINFOHEADER* in = &inputFormat_;
  BITMAPINFOHEADER* out = &outputFormat_;
  std::uint8_t* picture = nullptr;
  if (decoder > 0) {
    TrialDecoder& own = workerDecoders_[decoder - 1];
    codec = &own.decoder;
    in = &own.inputFormat;
    out = &own.outputFormat;
    picture = own.picture.get();
  } else {
    // The call's own, which only its thread touches.
    picture = decodeBuffer_.get();
  }
  TrialOutcome outcome;
  in->biSizeImage = static_cast<std::uint32_t>(payload.size());
  // Workers never decode a keyframe that states its size (see beginProbe).
  if (longerThanPicture(in->biSizeImage, width, height, decoder == 0 && statesSize_)) {
    outcome.result = kTrialFailed;
    return outcome;
  }
  setSize(*in, width, height);
  setSize(*out, width, height);
  ++decodes_;
  if (poolRemembers_) {
    CodecOutputCapture capture;
    outcome.result = codecCalls(*codec, *in, *out, payload.data(), picture, nullptr, &capture, &outcome.endText,
                                &outcome.rejectedFrom);
  } else {
    outcome.result = codecCalls(*codec, *in, *out, payload.data(), picture, log_.get(), nullptr, nullptr, nullptr);
  }
  // A rejected size stays rejected whatever the picture holds, so only an
  // accepted picture is measured.
  if (poolJudgesFlatness_ && outcome.result == ICERR_OK) {
    outcome.measured = true;
    outcome.flatTotal = measureFlatness(picture, static_cast<std::uint64_t>(kBytesPerPixel) * width * height);
  }
  // What only a remembered outcome is asked for after the search.
  if (poolRemembers_ && outcome.result == ICERR_OK) {
    outcome.rowDiscontinuity = static_cast<float>(rowDiscontinuity(picture, width, height));
    // 0 (unknown) where a side does not fit the outcome's 16 bits.
    const PaddingFinding padding = findPadding(picture, width, height);
    if (padding.picture.width <= UINT16_MAX && padding.picture.height <= UINT16_MAX) {
      outcome.pictureWidth = static_cast<std::uint16_t>(padding.picture.width);
      outcome.pictureHeight = static_cast<std::uint16_t>(padding.picture.height);
    }
    outcome.plainRightEdge = padding.edges.right;
    outcome.plainBottomEdge = padding.edges.bottom;
    outcome.nearlyRightEdge = padding.edges.nearlyRight;
    outcome.nearlyBottomEdge = padding.edges.nearlyBottom;
  }
  return outcome;
}

void ResolutionProbe::endProbe() {
  // The pool stays, its workers free for a keyframe foreseen.
  if (pool_ && decodeBuffer_) {
    pool_->end();
    // What the last trial of the search left in the file, as if every trial
    // had run in order there.
    if (repeatable_ && log_) {
      CodecOutputBracket bracket(*log_);
      printCodecText(lastEndText_.c_str());
    }
  }
  lastEndText_.clear();
  statesSize_ = false;
  repeatable_ = false;
  decoder_ = Decoder();
  log_.reset();
  decodeBuffer_.reset();
  decodeBufferSize_ = 0;
}

void ResolutionProbe::report(std::uint32_t width, std::uint32_t height) {
  report_.tell(kProbeFound, {width, height});
  resultWidth_ = width;
  resultHeight_ = height;
}

bool ResolutionProbe::probeKeyframe(const std::uint8_t* payload, std::uint32_t length) {
  // Every trial's decode is guarded; the guard stays in place for the search.
  const FaultGuardSpan guard;
  alikeAtOtherSizes_ = false;
  plainRightEdge_ = false;
  plainBottomEdge_ = false;
  nearlyRightEdge_ = false;
  nearlyBottomEdge_ = false;
  if (!beginProbe(payload, length)) return false;
  SizeSearch search(SearchBounds{minWidth_, maxWidth_, minHeight_, maxHeight_, step_});
  // The plan assumes every answer; it is made anew when an answer differs
  // from the one assumed, or when the workers are running out of it.
  // Nothing for the workers when the keyframe states its size (see above).
  const std::size_t workers = statesSize_ ? 0 : pool_->workers();
  bool planStands = false;
  std::size_t sincePlan = 0;
  std::size_t planSize = 0;
  while (search.state() == SizeSearch::State::Trial) {
    if (workers > 0 && (!planStands || (sincePlan >= std::max(kReplanStep, planSize / kReplanShare) &&
                                        pool_->plannedLeft() < workers * kPlannedPerWorker))) {
      std::vector<PictureSize> sizes = search.upcoming(kPlannedTrials);
      planSize = sizes.size();
      pool_->plan(std::move(sizes));
      planStands = true;
      sincePlan = 0;
    }
    const bool assumed = search.strict();
    const bool accepted = trialDecode(search.width(), search.height(), search.strict()) == ICERR_OK;
    planStands = planStands && accepted == assumed;
    ++sincePlan;
    if (search.answer(accepted)) {
      report_.tell(kProbeProgress, {static_cast<int>(search.lastCycleHeight() * 100 / maxHeight_)});
    }
  }
  const bool found = search.state() == SizeSearch::State::Found;
  if (found) {
    PictureSize size{search.foundWidth(), search.foundHeight()};
    PictureSize picture = size;
    // Only a repeatable decoder answers by the size alone; a keyframe that
    // states its size leaves nothing to choose.
    if (repeatable_ && !statesSize_) {
      // The formats keep what the search's last trial left in them.
      const BITMAPINFOHEADER searchedIn = inputFormat_;
      const BITMAPINFOHEADER searchedOut = outputFormat_;
      size = bestAlignedSize(size);
      inputFormat_ = searchedIn;
      outputFormat_ = searchedOut;
      picture = pictureOf(size);
    }
    report(size.width, size.height);
    pictureWidth_ = picture.width;
    pictureHeight_ = picture.height;
  } else {
    report_.tell(kProbeSplit);
  }
  endProbe();
  return found;
}

// A plain scene (a wall, a card, black bars) decodes as cleanly at every
// size of as many macroblocks, and the search takes the lowest of them;
// the one whose picture rows line up is the real size. The outcomes come
// from the pool, so no size is decoded twice.
PictureSize ResolutionProbe::bestAlignedSize(PictureSize found) {
  const std::vector<PictureSize> aliases =
      macroblockAliases(found.width, found.height, minWidth_, maxWidth_, minHeight_, maxHeight_, step_);
  if (aliases.empty()) return found;
  const std::optional<double> foundScore = cleanRowDiscontinuity(found);
  if (!foundScore) return found;
  PictureSize best = found;
  double bestScore = *foundScore;
  std::vector<double> scores;
  for (const PictureSize& alias : aliases) {
    const std::optional<double> score = cleanRowDiscontinuity(alias);
    if (!score) continue;
    scores.push_back(*score);
    if (*score < bestScore * kClearlyBetterAligned) {
      best = alias;
      bestScore = *score;
    }
  }
  // Another size that decodes cleanly and lines up about as well (a flat
  // picture lines up perfectly at all of them): the keyframe tells nothing.
  scores.push_back(*foundScore);
  bool bestSeen = false;
  for (const double score : scores) {
    if (score == bestScore && !bestSeen) {
      bestSeen = true;
      continue;
    }
    if (score * kClearlyBetterAligned <= bestScore) alikeAtOtherSizes_ = true;
  }
  return best;
}

// How the rows of the keyframe's picture at `size` line up; nothing when
// it does not decode cleanly there. The search's last trial keeps its place
// in "outbug.txt".
std::optional<double> ResolutionProbe::cleanRowDiscontinuity(PictureSize size) {
  if (rowBytes(size.width) * size.height > decodeBufferSize_) return std::nullopt;
  if (longerThanPicture(inputFormat_.biSizeImage, size.width, size.height, statesSize_)) return std::nullopt;
  const TrialOutcome outcome = pool_->outcome(size.width, size.height);
  if (outcome.result != ICERR_OK) return std::nullopt;
  if (outcome.measured && rejectsAsFlat(outcome.flatTotal, size.width, size.height, false)) return std::nullopt;
  return outcome.rowDiscontinuity;
}

// The picture inside the padding of the size found, from its outcome.
PictureSize ResolutionProbe::pictureOf(PictureSize size) {
  const TrialOutcome outcome = pool_->outcome(size.width, size.height);
  plainRightEdge_ = outcome.result == ICERR_OK && outcome.plainRightEdge;
  plainBottomEdge_ = outcome.result == ICERR_OK && outcome.plainBottomEdge;
  nearlyRightEdge_ = outcome.result == ICERR_OK && outcome.nearlyRightEdge;
  nearlyBottomEdge_ = outcome.result == ICERR_OK && outcome.nearlyBottomEdge;
  if (outcome.result != ICERR_OK || outcome.pictureWidth == 0 || outcome.pictureHeight == 0) return size;
  return {outcome.pictureWidth, outcome.pictureHeight};
}

std::int32_t ResolutionProbe::trialDecode(std::uint32_t width, std::uint32_t height, bool strict) {
  if (!pool_ || !decodeBuffer_ || rowBytes(width) * height > decodeBufferSize_) return kTrialFailed;
  if (longerThanPicture(inputFormat_.biSizeImage, width, height, statesSize_)) return kTrialFailed;
  setSize(inputFormat_, width, height);
  setSize(outputFormat_, width, height);
  const TrialOutcome outcome = pool_->outcome(width, height);
  lastEndText_ = outcome.endText;
  return judge(outcome, width, height, strict);
}

std::int32_t ResolutionProbe::judge(const TrialOutcome& outcome, std::uint32_t width, std::uint32_t height,
                                    bool strict) {
  if (!outcome.measured) return outcome.result;
  flatTotal_ = outcome.flatTotal;
  return rejectsAsFlat(outcome.flatTotal, width, height, strict) ? kTrialFailed : outcome.result;
}

bool ResolutionProbe::rejectsAsFlat(std::uint32_t total, std::uint32_t width, std::uint32_t height,
                                    bool strict) const {
  // The decoder obeys a size the keyframe states, so a picture at it is the
  // real one however plain the scene.
  return !statesSize_ && beyondFlatLimit(total, width, height, strict);
}

bool ResolutionProbe::tooFlat(std::uint32_t width, std::uint32_t height, bool strict) {
  flatTotal_ = 1;
  const std::uint64_t pictureBytes = static_cast<std::uint64_t>(kBytesPerPixel) * width * height;
  // Nothing to judge outside a probe call or beyond the buffer.
  if (decodeBuffer_ == nullptr || pictureBytes > decodeBufferSize_) return true;
  flatTotal_ = measureFlatness(decodeBuffer_.get(), pictureBytes);
  return rejectsAsFlat(flatTotal_, width, height, strict);
}
