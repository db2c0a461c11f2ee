// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/raw_aac_frames.h"

#include <algorithm>

#include "platform/codec_output.h"
#include "platform/raw_aac_decoder.h"

namespace {

// Cuts runs of bytes into raw AAC frames by trial decoding under a given configuration. A cheap
// test of a length's last bits comes before each decode, and walkFrames repeats the two from frame
// to frame. The callers differ in what they keep of a walk: the lengths, counts over many runs, or
// the configurations that tile every run. RawAacFrameJudge only asks whether some opening length
// decodes.
constexpr char kDiscardedOutput[] = "/dev/null";
// A raw_data_block ends with the END element's id (binary 111) and zero
// bits up to the byte boundary (ISO 14496-3, 4.4.2.1): a length whose last
// bits are not so is no frame's, and is not tried.
constexpr unsigned kEndIdBits = 3;
constexpr std::uint32_t kEndId = 0x7;

// Drops the zero padding and looks for three one bits, which may straddle the last two bytes. A
// lone E0 passes: five shifts leave 111. A lone C0 leaves only two bits and fails, but 01 C0
// passes.
bool endsLikeAFrame(const std::uint8_t* bytes, std::size_t length) {
  // Padding is under eight bits, so a last byte of zero cannot end a frame. This also guarantees
  // the shift loop below a one bit to stop at.
  if (length == 0 || bytes[length - 1] == 0) return false;
  std::uint32_t tail = bytes[length - 1];
  unsigned bits = 8;
  if (length >= 2) {
    tail |= static_cast<std::uint32_t>(bytes[length - 2]) << 8;
    bits = 16;
  }
  while ((tail & 1u) == 0) tail >>= 1, --bits;
  return bits >= kEndIdBits && (tail & kEndId) == kEndId;
}

// The frames of one run, as far as they tile it; `whole` when they reach
// its end.
std::vector<std::uint32_t> walkFrames(RawAacDecoder& decoder, const std::uint8_t* bytes, std::size_t length,
                                      std::size_t maxFrames, std::size_t maxFrameBytes, bool& whole) {
  std::vector<std::uint32_t> frames;
  std::size_t at = 0;
  whole = false;
  while (at < length && frames.size() < maxFrames) {
    const std::size_t rest = length - at;
    // Most often a run is one frame (an AVI chunk): tried first, whole.
    std::size_t found = endsLikeAFrame(bytes + at, rest) && decoder.decodesAsOneFrame(bytes + at, rest) ? rest : 0;
    // Lengths grow from one byte, so the shortest that decodes wins. The whole rest, already tried
    // above, is left out.
    for (std::size_t tried = 1; found == 0 && tried < rest && tried <= maxFrameBytes; ++tried) {
      if (endsLikeAFrame(bytes + at, tried) && decoder.decodesAsOneFrame(bytes + at, tried)) found = tried;
    }
    if (found == 0) return frames;
    frames.push_back(static_cast<std::uint32_t>(found));
    at += found;
  }
  // Stays false when maxFrames stops the walk early; an empty run counts as whole with no frames.
  whole = at == length;
  return frames;
}

}  // namespace

std::vector<std::uint32_t> rawAacFrameLengths(const std::uint8_t* bytes, std::size_t length, const AacConfig& config,
                                              std::size_t maxFrames) {
  // Log and bracket come before the decoder, so they outlive it and cover its opening too.
  CodecOutputLog log(kDiscardedOutput);
  CodecOutputBracket bracket(log);
  RawAacDecoder decoder(audioSpecificConfig(config));
  if (!decoder.open()) return {};
  bool whole = false;
  return walkFrames(decoder, bytes, length, maxFrames, maxAacFrameBytes(config), whole);
}

std::size_t maxAacFrameBytes(const AacConfig& config) {
  // Six channels give 4608 bytes; one channel still gets 1536.
  return std::max<std::size_t>(kMaxAacFrameBytes, kMaxAacChannelFrameBytes * config.channels);
}

AacRunCount countRawAacFrames(const std::vector<std::vector<std::uint8_t>>& runs, std::size_t first,
                              const AacConfig& config, std::size_t maxFramesPerRun, std::size_t maxBrokenRuns) {
  AacRunCount count;
  CodecOutputLog log(kDiscardedOutput);
  CodecOutputBracket bracket(log);
  RawAacDecoder decoder(audioSpecificConfig(config));
  if (!decoder.open()) return count;
  for (std::size_t i = first; i < runs.size(); ++i) {
    bool whole = false;
    count.frames +=
        walkFrames(decoder, runs[i].data(), runs[i].size(), maxFramesPerRun, maxAacFrameBytes(config), whole).size();
    count.wholeRuns += whole;
    // Runs walked so far less the whole ones are the broken ones. With a limit of 0 the first
    // broken run ends the count, its frames already added.
    if (i + 1 - first - count.wholeRuns > maxBrokenRuns) break;
  }
  return count;
}

RawAacFrameJudge::RawAacFrameJudge(const AacConfig& config)
    : decoder_(std::make_unique<RawAacDecoder>(audioSpecificConfig(config))), maxFrameBytes_(maxAacFrameBytes(config)) {}

// Defined here because unique_ptr needs the complete RawAacDecoder to delete it.
RawAacFrameJudge::~RawAacFrameJudge() = default;

bool RawAacFrameJudge::opensWithFrame(const std::uint8_t* bytes, std::size_t length) {
  if (!decoder_->open()) return false;
  CodecOutputLog log(kDiscardedOutput);
  CodecOutputBracket bracket(log);
  for (std::size_t tried = 1; tried <= length && tried <= maxFrameBytes_; ++tried) {
    if (endsLikeAFrame(bytes, tried) && decoder_->decodesAsOneFrame(bytes, tried)) return true;
  }
  return false;
}

std::vector<TilingAacConfig> tilingAacConfigs(const std::vector<std::vector<std::uint8_t>>& runs,
                                              const std::vector<AacConfig>& candidates) {
  std::vector<TilingAacConfig> tiling;
  // Without runs every candidate would tile, and the average below would divide by zero.
  if (runs.empty()) return tiling;
  CodecOutputLog log(kDiscardedOutput);
  CodecOutputBracket bracket(log);
  for (const AacConfig& config : candidates) {
    RawAacDecoder decoder(audioSpecificConfig(config));
    if (!decoder.open()) continue;
    std::size_t frames = 0;
    bool tiles = true;
    for (const std::vector<std::uint8_t>& run : runs) {
      bool whole = false;
      // A frame takes at least one byte, so run.size() as the frame limit never cuts a walk short.
      frames += walkFrames(decoder, run.data(), run.size(), run.size(), maxAacFrameBytes(config), whole).size();
      if (!whole) {
        tiles = false;
        break;
      }
    }
    if (tiles) tiling.push_back({config, static_cast<double>(frames) / static_cast<double>(runs.size())});
  }
  return tiling;
}
