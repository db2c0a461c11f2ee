// SPDX-License-Identifier: GPL-2.0-or-later
// The MP3 frame header probe over arbitrary chunk data. The data is copied
// into a block of exactly its length, so that a read past the chunk is an
// AddressSanitizer report. The probe must find the first sync in the first
// length - 32 positions and decode that header by the tables, and leave its
// values alone when there is no sync. The same data, cut into up to four
// chunks, goes through the audio clock's frame walk and the audio vote.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/audio_codec_table.h"
#include "audio/audio_vote.h"
#include "audio/mp3_frame_header.h"
#include "audio/audio_clock.h"
#include "fuzz_support.h"

namespace {

// The largest bitrate of any version and layer (MPEG-1 Layer I), in the
// probe's unit.
constexpr std::int32_t kLargestBitrate = 448 * 1024;

// A chunk whose first header is 128 kbit/s at 48000 Hz, to give the probe
// known values before the fuzzed chunk.
const std::uint8_t kPrimer[40] = {0xFF, 0xFB, 0x94, 0x00};

// The shortest frame any header describes (MPEG-2 Layer III, 8 kbit/s at
// 24000 Hz), so a walk counts at most one frame per this many bytes, and
// one more in each chunk (a frame that runs past the chunk's end).
constexpr std::uint64_t kShortestFrame = 24;

void walkClock(const std::uint8_t* data, std::size_t size) {
  AudioFormat mp3;
  mp3.formatTag = kWaveFormatMpegLayer3;
  AudioClock clock(mp3);
  const std::size_t cuts = size == 0 ? 1 : 1 + data[0] % 4;
  std::size_t at = 0;
  for (std::size_t i = 0; i < cuts; ++i) {
    const std::size_t piece = i + 1 == cuts ? size - at : (size - at) / 2;
    std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[piece == 0 ? 1 : piece]);
    if (piece > 0) std::memcpy(chunk.get(), data + at, piece);
    if (i == 1 && (data[0] & 0x80) != 0) clock.lose();
    clock.feed(chunk.get(), static_cast<std::uint32_t>(piece));
    at += piece;
  }
  FUZZ_CHECK(clock.frames() <= size / kShortestFrame + cuts);
  FUZZ_CHECK(clock.seconds() >= 0.0 && clock.seconds() < 1e6);
}

// The same cuts through the audio vote: whatever it finds is a format the
// preview can describe.
void voteOn(const std::uint8_t* data, std::size_t size) {
  AudioVote vote;
  const std::size_t cuts = size == 0 ? 1 : 1 + data[0] % 8;
  std::size_t at = 0;
  for (std::size_t i = 0; i < cuts && !vote.finished(); ++i) {
    const std::size_t piece = i + 1 == cuts ? size - at : (size - at) / 2;
    std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[piece == 0 ? 1 : piece]);
    if (piece > 0) std::memcpy(chunk.get(), data + at, piece);
    vote.examine(i == 2 && (data[0] & 0x40) != 0 ? nullptr : chunk.get(), static_cast<std::uint32_t>(piece));
    at += piece;
  }
  const AudioFormat format = vote.format();
  if (!format.present()) return;
  FUZZ_CHECK(findAudioCodec(format.formatTag) != nullptr);
  FUZZ_CHECK(format.sampleRate >= 8000 && format.sampleRate <= 48000);
  FUZZ_CHECK(format.channels >= 1 && format.channels <= 6);
  FUZZ_CHECK(format.scale > 0 && format.rate > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<std::uint32_t>(size);
  std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(chunk.get(), data, size);

  walkClock(data, size);
  voteOn(data, size);

  Mp3FrameHeader probe;
  FUZZ_CHECK(probe.probe(kPrimer, sizeof kPrimer));
  FUZZ_CHECK(probe.bitrate() == 131072 && probe.sampleRate() == 48000);

  std::int64_t sync = -1;
  for (std::uint32_t i = 0; length > 32 && i < length - 32; ++i) {
    if (data[i] == 0xFF && data[i + 1] >= 0xE0) {
      sync = i;
      break;
    }
  }
  const bool found = probe.probe(chunk.get(), length);
  if (sync < 0) {
    FUZZ_CHECK(!found);
    FUZZ_CHECK(probe.bitrate() == 131072 && probe.sampleRate() == 48000);
    return 0;
  }
  MpegAudioHeader header;
  FUZZ_CHECK(readMpegAudioHeader(data + sync, header));
  FUZZ_CHECK(probe.sampleRate() == header.sampleRate);
  FUZZ_CHECK(probe.bitrate() == (header.kbps < 0 ? -1 : header.kbps * 1024));
  FUZZ_CHECK(probe.bitrate() <= kLargestBitrate);
  FUZZ_CHECK(found == (probe.bitrate() >= 0 && probe.sampleRate() >= 0));
  return 0;
}
