// SPDX-License-Identifier: GPL-2.0-or-later
// Finds the picture size of one keyframe by decoding it over and over at
// candidate sizes through the decompressor installed for the codec. Heights
// of a grid are walked upward; at each height the range of widths that still
// decode is narrowed until one width is left, then the height is raised at
// that width until the decode fails. The last height that decoded is the
// answer.
//
// Every trial goes through the call's trial pool (trial_pool.h). With a
// decompressor whose outcomes depend on nothing but the size
// (kDecompressorRepeatable), a probe call decodes each size at most once
// (not at all where the decoder says a rejection at a lower height stands
// for it) and has a few workers, each with a decoder of its own, decode the
// sizes the search will ask next; with any other the pool has no workers and
// decodes every trial when it is asked for. The search itself, its order and its answers
// are the same either way. The pool and its workers serve one probe call
// after another; a caller that knows which keyframe it will probe next may
// have it foreseen, so that the workers begin its search whenever the one
// under way leaves them nothing to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/report.h"
#include "common/fourcc.h"
#include "common/picture_size.h"
#include "detect/trial_pool.h"
#include "platform/codec_manager.h"
#include "platform/codec_output.h"
#include "platform/decoder.h"

// Result of a trial whose decode faulted or whose picture was too flat: the
// codec manager's general error, a rejection like any other.
constexpr std::int32_t kTrialFailed = static_cast<std::int32_t>(ICERR_ERROR);

class ResolutionProbe {
 public:
  // Tells `report` what it tries and finds; `report` outlives the probe.
  explicit ResolutionProbe(Report& report);
  ~ResolutionProbe();

  ResolutionProbe(const ResolutionProbe&) = delete;
  ResolutionProbe& operator=(const ResolutionProbe&) = delete;

  // Only codecs whose size the table lets be searched ("div3", "divx",
  // "xvid", exactly) can be probed; anything else is refused with a message
  // and changes nothing.
  bool setCodec(fourcc value);
  bool setMinWidth(std::uint32_t value);
  bool setMinHeight(std::uint32_t value);
  bool setMaxWidth(std::uint32_t value);
  bool setMaxHeight(std::uint32_t value);
  bool setStep(std::uint32_t value);
  // Worker threads a probe call may use beside its own; by default one less
  // than the processors usable, at most kMaxTrialWorkers.
  void setTrialWorkers(std::uint32_t value) { trialWorkers_ = value; }
  // The run's input, by its open descriptor: the codec log never lands in
  // it, whatever name leads there. Negative protects nothing.
  void protectInput(int inputFd);

  // Searches the size of one keyframe; true when a size was found, to be read
  // with foundWidth and foundHeight. Prints its progress and result lines.
  bool probeKeyframe(const std::uint8_t* payload, std::uint32_t length);
  // A keyframe of the probe calls after the next one, most likely, in the
  // order they will be made (at most kMaxForeseen; each call adds one):
  // copied here, their searches are begun by the workers with the next call.
  // Nothing comes of it unless the decompressor's outcomes are the size's
  // alone and workers are used.
  void foresee(const std::uint8_t* payload, std::uint32_t length);
  std::uint32_t foundWidth() const;
  std::uint32_t foundHeight() const;
  // The picture inside the found size, which is whole macroblocks: smaller
  // where the keyframe's picture shows the encoder's padding
  // (picture_padding.h), else the found size itself.
  std::uint32_t pictureWidth() const { return pictureWidth_; }
  std::uint32_t pictureHeight() const { return pictureHeight_; }
  // Whether the right edge and the bottom of the picture found show nothing
  // of where the picture ends (picture_padding.h: plainPictureEdges).
  bool plainRightEdge() const { return plainRightEdge_; }
  bool plainBottomEdge() const { return plainBottomEdge_; }
  // And edges that show nothing sure (picture_padding.h: PlainEdges).
  bool nearlyRightEdge() const { return nearlyRightEdge_; }
  bool nearlyBottomEdge() const { return nearlyBottomEdge_; }
  // Whether the keyframe of the last probe call that found a size decodes
  // cleanly, and lines up about as well, at another size of as many
  // macroblocks: a flat picture (a fade to black, a blank card) does at
  // every such size, and is no evidence for any of them.
  bool decodesAlikeAtOtherSizes() const { return alikeAtOtherSizes_; }
  // Whether the last probe call failed because the codec could not be opened
  // (or its decode buffer had no memory): no later keyframe can fare better.
  bool codecUnavailable() const { return codecUnavailable_; }

  // One trial: 0 when the keyframe decodes at width x height, else the
  // decoder's non-zero result or kTrialFailed. Needs an open probe call.
  std::int32_t trialDecode(std::uint32_t width, std::uint32_t height, bool strict);
  // Whether the first width x height x 3 bytes of the decode buffer hold too
  // many long runs of equal bytes to be a real picture (for the codecs whose
  // table row asks for it, "divx"; a picture at the size the keyframe itself
  // states is never rejected so).
  bool tooFlat(std::uint32_t width, std::uint32_t height, bool strict);

  // The opening and closing halves of a probe call, which probeKeyframe runs
  // around its search; open, they let single trials be made. beginProbe sets
  // the formats, allocates the decode buffer, opens the codec and prints the
  // driver line; false (after "Could not open codec.\n" when the codec is
  // missing) leaves nothing open.
  bool beginProbe(const std::uint8_t* payload, std::uint32_t length);
  void endProbe();
  // The decode buffer of the open call (null outside a call), and its size.
  std::uint8_t* decodeBuffer() { return decodeBuffer_.get(); }
  std::size_t decodeBufferSize() const { return decodeBufferSize_; }
  // Decodes made by the last (or the open) probe call, workers' included;
  // each size at most once with a repeatable decompressor.
  std::size_t decodesMade() const { return decodes_; }

  // The codec set, the input format trials are made with (its compression
  // that codec) and the flatness measure of the last flatness test.
  fourcc codec() const { return codec_; }
  const BITMAPINFOHEADER& inputFormat() const { return inputFormat_; }
  std::uint32_t flatTotal() const { return flatTotal_; }

 private:
  // A decoder of its own for one worker.
  struct TrialDecoder {
    Decoder decoder;
    BITMAPINFOHEADER inputFormat;
    BITMAPINFOHEADER outputFormat;
    std::unique_ptr<std::uint8_t[]> picture;
  };

  bool boundsUsable() const;
  void report(std::uint32_t width, std::uint32_t height);
  void openWorkers();
  TrialOutcome decodeTrial(std::size_t decoder, const std::vector<std::uint8_t>& payload, std::uint32_t width,
                           std::uint32_t height);
  void openPool();
  std::int32_t judge(const TrialOutcome& outcome, std::uint32_t width, std::uint32_t height, bool strict);
  bool rejectsAsFlat(std::uint32_t total, std::uint32_t width, std::uint32_t height, bool strict) const;
  PictureSize bestAlignedSize(PictureSize found);
  std::optional<double> cleanRowDiscontinuity(PictureSize size);
  PictureSize pictureOf(PictureSize size);

  fourcc codec_ = 0;
  fourcc codecType_;
  BITMAPINFOHEADER inputFormat_;
  BITMAPINFOHEADER outputFormat_;
  std::uint32_t minWidth_ = 0;
  std::uint32_t minHeight_ = 0;
  std::uint32_t maxWidth_ = 0;
  std::uint32_t maxHeight_ = 0;
  std::uint32_t step_ = 0;
  std::uint32_t resultWidth_ = 0;
  std::uint32_t resultHeight_ = 0;
  std::uint32_t flatTotal_ = 0;  // of the last flatness test
  bool judgesFlatness_ = false;  // from the codec's table row

  // Held from beginProbe to endProbe only.
  Decoder decoder_;
  std::unique_ptr<std::uint8_t[]> decodeBuffer_;
  std::unique_ptr<CodecOutputLog> log_;  // "outbug.txt", held open for the call
  std::size_t decodeBufferSize_ = 0;
  bool statesSize_ = false;  // the keyframe states its own size
  bool repeatable_ = false;  // the decompressor answers by the size alone
  // Kept from call to call while the codec, the remembering and the
  // buffers' size stay: the workers' decoders, then the pool over them.
  std::vector<TrialDecoder> workerDecoders_;
  std::unique_ptr<TrialPool> pool_;
  bool poolRemembers_ = false;
  bool poolJudgesFlatness_ = false;
  fourcc poolCodec_ = 0;
  std::size_t poolBufferSize_ = 0;
  std::vector<TrialPayload> foreseen_;                // handed to the pool
  std::vector<std::vector<std::uint8_t>> toForesee_;  // until the next call begins them
  Report& report_;
  std::string lastEndText_;           // of the last trial the search took
  std::atomic<std::size_t> decodes_{0};  // counted by the workers too
  std::uint32_t trialWorkers_;
  bool codecUnavailable_ = false;
  bool alikeAtOtherSizes_ = false;
  bool plainRightEdge_ = false;
  bool plainBottomEdge_ = false;
  bool nearlyRightEdge_ = false;
  bool nearlyBottomEdge_ = false;
  std::uint32_t pictureWidth_ = 0;
  std::uint32_t pictureHeight_ = 0;
};

// Workers beside the probe's own thread, at most: each holds a decoder and a
// decode buffer of a few megabytes, whose pages only the sizes that decode
// touch. With 14 a run's peak stays near 48 MB (detection's bound is 64 MB).
constexpr std::uint32_t kMaxTrialWorkers = 14;
// Keyframes foreseen at most: a vote of three needs two more after the first.
constexpr std::size_t kMaxForeseen = 2;
