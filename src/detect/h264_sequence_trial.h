// SPDX-License-Identifier: GPL-2.0-or-later
// Decodes a run of H.264 pictures under chosen parameter sets as a player
// would, and tells what the decoder said of them: the errors it logged
// (concealment counted), the pictures it gave out with a digest of them, and
// the planes of the latest one. What a parameter search confirms its
// choices with, and reads picture evidence from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/codec_manager.h"
#include "platform/codec_output.h"
#include "platform/decoder.h"

class H264SequenceTrial {
 public:
  // `onWorker`: the trial decodes on a thread of its own, whose codec text
  // is kept from standard output by a capture rather than by a bracket
  // (which turns standard output for the whole process).
  explicit H264SequenceTrial(bool onWorker = false);
  bool ready() const { return decoder_.open(); }

  // Decodes the first `count` of `pictures` (Annex B access units in decode
  // order, the first an IDR picture) at width x height with `sets` (SPS and
  // PPS in Annex B form) in front of the first. With `stopAtError` the run
  // ends at the first picture that drew an error. False when the run could
  // not be decoded at all (or a fault ended it); `tally` then tells nothing.
  bool decode(const std::vector<std::uint8_t>& sets, const std::vector<std::vector<std::uint8_t>>& pictures,
              std::size_t count, std::uint32_t width, std::uint32_t height, bool stopAtError, RunTally& tally);
  // Decodes alike to the end, handing each picture the run gives out (its
  // tally, the planes of that picture) to `seen` as it comes; false as
  // decode's.
  bool decodeEach(const std::vector<std::uint8_t>& sets, const std::vector<std::vector<std::uint8_t>>& pictures,
                  std::size_t count, std::uint32_t width, std::uint32_t height,
                  const std::function<void(const RunTally&)>& seen, RunTally& tally);

  // The runs from now on reconstruct without the deblocking filter.
  void unfiltered(bool on) { decoder_.runOptions(on ? kRunWithoutLoopFilter : 0); }

  std::uint32_t pictures = 0;  // pictures decoded, over every run

 private:
  bool onWorker_;
  CodecOutputLog log_;
  Decoder decoder_;
  bool run(const std::vector<std::uint8_t>& sets, const std::vector<std::vector<std::uint8_t>>& pictures,
           std::size_t count, std::uint32_t width, std::uint32_t height, bool stopAtError,
           const std::function<void(const RunTally&)>* seen, RunTally& tally);

  std::vector<std::uint8_t> first_;
};
