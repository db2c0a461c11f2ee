// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/wave_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "audio/audio_codec_table.h"
#include "common/byte_codec.h"

namespace {

// Turns the raw strf bytes and the strh clock of an AVI audio stream into an AudioFormat, and
// sorts the stream into carried, uncarried or damaged. The fields are read at fixed offsets
// through the shared byte codec, then codecFormatTag picks the tag by which the codec table is
// searched. The row found decides which zero fields count as damage and how the bitrate is
// reported.
constexpr std::uint32_t kFormatTagAt = 0;       // wFormatTag
constexpr std::uint32_t kChannelsAt = 2;        // nChannels
constexpr std::uint32_t kSamplesPerSecAt = 4;   // nSamplesPerSec
constexpr std::uint32_t kBytesPerSecAt = 8;     // nAvgBytesPerSec
constexpr std::uint32_t kBlockAlignAt = 12;     // nBlockAlign
constexpr std::uint32_t kBitsPerSampleAt = 14;  // wBitsPerSample
constexpr std::uint32_t kExtraSizeAt = 16;      // cbSize

// WAVEFORMATEXTENSIBLE extra bytes: wValidBitsPerSample, dwChannelMask,
// then the SubFormat GUID, whose first two bytes are a wave format tag when
// the other fourteen are those of KSDATAFORMAT_SUBTYPE_PCM and its kind.
constexpr std::uint32_t kSubFormatAt = 6;
constexpr std::uint8_t kWaveGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// MP3 lines print kbit/s times 1024 (bytes per second / 125 is kbit/s).
constexpr std::uint32_t kBytesPerSecondPerKbit = 125;
constexpr std::int64_t kReportBitsPerKbit = 1024;
constexpr std::int64_t kBitsPerByte = 8;

}  // namespace

std::uint16_t codecFormatTag(const AudioFormat& format) {
  // The size test covers the GUID reads below: 6 bytes before it plus its 16 make the 22 required.
  if (format.formatTag != kWaveFormatExtensible || format.extra.size() < kExtensibleExtraSize) {
    return format.formatTag;
  }
  const std::uint8_t* guid = format.extra.data() + kSubFormatAt;
  for (std::uint32_t i = 0; i < sizeof kWaveGuidTail; ++i) {
    if (guid[2 + i] != kWaveGuidTail[i]) return format.formatTag;
  }
  return byteCodec().decode16(guid);
}

StatedAudio readWaveFormat(const std::uint8_t* strf, std::uint32_t size, const AudioStreamClock& clock,
                           AudioFormat& format) {
  if (size < kWaveFormatBaseSize) return StatedAudio::Damaged;
  const ByteCodec& codec = byteCodec();
  // Filled apart from the caller's format, which therefore stays untouched on every Damaged
  // return.
  AudioFormat read;
  read.formatTag = codec.decode16(strf + kFormatTagAt);
  read.channels = codec.decode16(strf + kChannelsAt);
  read.sampleRate = codec.decode(strf + kSamplesPerSecAt);
  read.bytesPerSecond = codec.decode(strf + kBytesPerSecAt);
  read.blockAlign = codec.decode16(strf + kBlockAlignAt);
  read.bitsPerSample = codec.decode16(strf + kBitsPerSampleAt);
  if (size >= kWaveFormatExSize) {
    const std::uint32_t extraSize = codec.decode16(strf + kExtraSizeAt);
    // The stated extra bytes must lie inside the strf: with 30 bytes and a cbSize of 22, 18 + 22 =
    // 40 is too many. Bytes left over after them are ignored.
    if (std::uint64_t{kWaveFormatExSize} + extraSize > size) return StatedAudio::Damaged;
    read.extra.assign(strf + kWaveFormatExSize, strf + kWaveFormatExSize + extraSize);
  }
  read.scale = clock.scale;
  read.rate = clock.rate;
  read.sampleSize = clock.sampleSize;

  // The lookup uses the subformat's tag, while read.formatTag keeps the extensible tag as stated.
  // It comes before the zero checks, so an unknown codec is Uncarried even when its clock is zero.
  const AudioCodecInfo* row = findAudioCodec(codecFormatTag(read));
  if (row == nullptr) {
    format = AudioFormat();
    format.formatTag = read.formatTag;
    return StatedAudio::Uncarried;
  }
  // A player needs the stream's clock, its channels and its rate; a stream
  // timed by its byte rate needs that too.
  if (read.scale == 0 || read.rate == 0 || read.channels == 0 || read.sampleRate == 0 ||
      (row->timing == AudioTiming::ByteRate && (read.bytesPerSecond == 0 || read.blockAlign == 0))) {
    return StatedAudio::Damaged;
  }
  read.name = row->name;
  // 16000 bytes per second is reported as 16000 / 125 * 1024 = 131072 in probe units, else as
  // 16000 * 8 = 128000.
  const std::int64_t reported = row->reportsProbeUnits
                                     ? std::int64_t{read.bytesPerSecond / kBytesPerSecondPerKbit} * kReportBitsPerKbit
                                     : std::int64_t{read.bytesPerSecond} * kBitsPerByte;
  read.reportedBitrate = static_cast<std::int32_t>(std::min<std::int64_t>(reported, INT32_MAX));
  format = read;
  return StatedAudio::Carried;
}

std::string uncarriedAudioLine(std::uint16_t formatTag) {
  // A 16-bit tag always prints as four hex digits, so the line has one fixed length, which fits.
  char line[120];
  std::snprintf(line, sizeof line, "The file's audio format 0x%04X cannot be kept in a preview; going on without audio.\n",
                formatTag);
  return line;
}
