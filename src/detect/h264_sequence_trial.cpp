// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/h264_sequence_trial.h"

#include "common/codec_table.h"

namespace {
// Feeds a run of access units to one decoder in order and reads back its tally. Both public entry
// points go through the same private method, differing only in whether the run may stop early and
// whether a callback sees pictures as they come. The parameter sets travel inside the first
// payload, and a closing tally call after the loop can still bring out further pictures.
constexpr char kDiscardedOutput[] = "/dev/null";
constexpr std::uint16_t kBitsPerPixel = 24;
}  // namespace

H264SequenceTrial::H264SequenceTrial(bool onWorker)
    : onWorker_(onWorker), log_(kDiscardedOutput), decoder_(ICTYPE_VIDEO, kCodecH264) {}

bool H264SequenceTrial::decode(const std::vector<std::uint8_t>& sets,
                               const std::vector<std::vector<std::uint8_t>>& pictures, std::size_t count,
                               std::uint32_t width, std::uint32_t height, bool stopAtError, RunTally& tally) {
  return run(sets, pictures, count, width, height, stopAtError, nullptr, tally);
}

bool H264SequenceTrial::decodeEach(const std::vector<std::uint8_t>& sets,
                                   const std::vector<std::vector<std::uint8_t>>& pictures, std::size_t count,
                                   std::uint32_t width, std::uint32_t height,
                                   const std::function<void(const RunTally&)>& seen, RunTally& tally) {
  return run(sets, pictures, count, width, height, false, &seen, tally);
}

bool H264SequenceTrial::run(const std::vector<std::uint8_t>& sets,
                            const std::vector<std::vector<std::uint8_t>>& pictures, std::size_t count,
                            std::uint32_t width, std::uint32_t height, bool stopAtError,
                            const std::function<void(const RunTally&)>* seen, RunTally& tally) {
  tally = RunTally{};
  if (!ready() || pictures.empty()) return false;
  // Exactly one of the two is built, and as locals they last until every return below, so codec
  // text stays diverted for the whole run.
  std::optional<CodecOutputBracket> bracket;
  std::optional<CodecOutputCapture> capture;
  if (onWorker_) {
    capture.emplace();
  } else {
    bracket.emplace(log_);
  }
  BITMAPINFOHEADER in{};
  in.biSize = sizeof(BITMAPINFOHEADER);
  in.biWidth = static_cast<std::int32_t>(width);
  in.biHeight = static_cast<std::int32_t>(height);
  in.biPlanes = 1;
  in.biBitCount = kBitsPerPixel;
  in.biCompression = kCodecH264;
  first_ = sets;
  first_.insert(first_.end(), pictures.front().begin(), pictures.front().end());
  if (count > pictures.size()) count = pictures.size();
  std::uint32_t refused = 0;  // pictures the decoder would not take
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t>& payload = i == 0 ? first_ : pictures[i];
    in.biSizeImage = static_cast<std::uint32_t>(payload.size());
    long result = ICERR_ERROR;
    // The parameter hides the member of this name. Counting comes before the decode, so a refused
    // picture counts too.
    ++this->pictures;
    if (!decoder_.decompressRunGuarded(i == 0, in, payload.data(), 0, result)) return false;
    // A refused first picture ends the run as failed, since it carries the sets; a later one is
    // only counted.
    if (result != ICERR_OK) {
      if (i == 0) return false;
      ++refused;
    }
    // With neither early stop nor callback, the closing tally alone suffices.
    if (!stopAtError && seen == nullptr) continue;
    if (stopAtError && refused != 0) break;
    const std::uint32_t given = tally.pictures;
    if (!decoder_.runTallyGuarded(tally, false, result) || result != ICERR_OK) return false;
    if (stopAtError && tally.errors != 0) break;
    // The callback runs only when the picture count has grown, as a payload need not give a
    // picture at once.
    if (seen != nullptr && tally.pictures != given) (*seen)(tally);
  }
  long result = ICERR_ERROR;
  const std::uint32_t given = tally.pictures;
  if (!decoder_.runTallyGuarded(tally, true, result) || result != ICERR_OK) return false;
  if (seen != nullptr && tally.pictures != given) (*seen)(tally);
  // Refusals join the errors last: 1 logged error and 2 refused pictures give 3. The callback
  // never sees them included.
  tally.errors += refused;
  return true;
}
