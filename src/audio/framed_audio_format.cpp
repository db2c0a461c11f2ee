// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/framed_audio_format.h"

#include "audio/audio_codec_table.h"
#include "audio/mpeg_audio_frame.h"
#include "common/byte_codec.h"

namespace {

constexpr std::uint32_t kBitsPerByte = 8;

// MPEGLAYER3WAVEFORMAT after the WAVEFORMATEX: wID, fdwFlags, nBlockSize,
// nFramesPerBlock, nCodecDelay. Only nBlockSize is set, to 1: the frames
// carry their own sizes.
constexpr std::uint32_t kMp3ExtraSize = 12;
constexpr std::uint32_t kMp3BlockSizeAt = 6;
constexpr std::uint16_t kMp3BlockSize = 1;
// Constant-bitrate MP3: one byte a block, dwScale 1, dwRate the byte rate.
constexpr std::uint16_t kByteBlockAlign = 1;

// MPEG1WAVEFORMAT after the WAVEFORMATEX: fwHeadLayer, dwHeadBitrate,
// fwHeadMode, fwHeadModeExt, wHeadEmphasis, fwHeadFlags, dwPTSLow, dwPTSHigh.
constexpr std::uint32_t kMpeg1ExtraSize = 22;
constexpr std::uint32_t kHeadLayerAt = 0;
constexpr std::uint32_t kHeadBitrateAt = 2;
constexpr std::uint32_t kHeadModeAt = 6;
constexpr std::uint32_t kHeadEmphasisAt = 10;
constexpr std::uint32_t kHeadFlagsAt = 12;
constexpr std::uint16_t kHeadLayer1 = 1;  // ACM_MPEG_LAYER1
constexpr std::uint16_t kHeadLayer2 = 2;  // ACM_MPEG_LAYER2
constexpr std::uint16_t kHeadModeStereo = 1;
constexpr std::uint16_t kHeadModeMono = 8;
constexpr std::uint16_t kHeadEmphasisNone = 1;
constexpr std::uint16_t kHeadFlagMpeg1 = 0x10;  // ACM_MPEG_ID_MPEG1
// Layer I frames are whole 4-byte slots.
constexpr std::uint32_t kLayer1SlotBytes = 4;

// AC-3 frames are whole 16-bit words; FFmpeg states 16 bits per sample.
constexpr std::uint32_t kAc3WordBytes = 2;
constexpr std::uint16_t kAc3BitsPerSample = 16;

std::uint32_t ceilDiv(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

// The longest frame of the stream's bitrate and rate, padding included.
std::uint32_t longestMpegFrame(const AudioFrame& stream) {
  const std::uint64_t bits = std::uint64_t{stream.samples} * stream.bitsPerSecond;
  if (stream.layer == kMpegLayer1) {
    return ceilDiv(bits, std::uint64_t{kBitsPerByte} * kLayer1SlotBytes * stream.sampleRate) * kLayer1SlotBytes;
  }
  return ceilDiv(bits, std::uint64_t{kBitsPerByte} * stream.sampleRate);
}

AudioFormat commonFields(const AudioFrame& stream, std::uint16_t formatTag) {
  AudioFormat format;
  format.formatTag = formatTag;
  format.name = findAudioCodec(formatTag)->name;
  format.channels = stream.channels;
  format.sampleRate = stream.sampleRate;
  format.bytesPerSecond = stream.bitsPerSecond / kBitsPerByte;
  // Timed frame by frame: dwScale samples a frame at dwRate samples a second.
  format.scale = stream.samples;
  format.rate = stream.sampleRate;
  format.sampleSize = 0;
  return format;
}

}  // namespace

AudioFormat mpegAudioFormat(const AudioFrame& stream, bool variableBitrate, std::int32_t reportedBitrate) {
  const ByteCodec& codec = byteCodec();
  if (stream.layer != kMpegLayer3) {
    AudioFormat format = commonFields(stream, kWaveFormatMpeg);
    format.blockAlign = static_cast<std::uint16_t>(longestMpegFrame(stream));
    format.reportedBitrate = reportedBitrate;
    format.extra.assign(kMpeg1ExtraSize, 0);
    std::uint8_t* extra = format.extra.data();
    codec.encode16Into(stream.layer == kMpegLayer1 ? kHeadLayer1 : kHeadLayer2, extra + kHeadLayerAt);  // fwHeadLayer
    codec.encodeInto(stream.bitsPerSecond, extra + kHeadBitrateAt);                                  // dwHeadBitrate
    codec.encode16Into(stream.channels == 1 ? kHeadModeMono : kHeadModeStereo, extra + kHeadModeAt);  // fwHeadMode
    codec.encode16Into(kHeadEmphasisNone, extra + kHeadEmphasisAt);                                  // wHeadEmphasis
    codec.encode16Into(stream.version == kMpegVersion1 ? kHeadFlagMpeg1 : 0, extra + kHeadFlagsAt);   // fwHeadFlags
    return format;
  }
  AudioFormat format = commonFields(stream, kWaveFormatMpegLayer3);
  format.reportedBitrate = reportedBitrate;
  if (variableBitrate) {
    format.blockAlign = kVariableMp3BlockAlign;
  } else {
    format.blockAlign = kByteBlockAlign;
    format.scale = 1;
    format.rate = format.bytesPerSecond;
  }
  format.extra.assign(kMp3ExtraSize, 0);
  codec.encode16Into(kMp3BlockSize, format.extra.data() + kMp3BlockSizeAt);  // nBlockSize
  return format;
}

AudioFormat ac3AudioFormat(const AudioFrame& stream) {
  AudioFormat format = commonFields(stream, kWaveFormatAc3);
  // At 44100 Hz frames differ by a word; the block is the longer one.
  const std::uint64_t bits = std::uint64_t{stream.samples} * stream.bitsPerSecond;
  format.blockAlign =
      static_cast<std::uint16_t>(ceilDiv(bits, std::uint64_t{kBitsPerByte} * kAc3WordBytes * stream.sampleRate) *
                                 kAc3WordBytes);
  format.bitsPerSample = kAc3BitsPerSample;
  format.reportedBitrate = static_cast<std::int32_t>(stream.bitsPerSecond);
  return format;
}

void describeByBytes(AudioFormat& format, std::uint32_t bytesPerSecond) {
  format.bytesPerSecond = bytesPerSecond;
  format.scale = 1;
  format.rate = bytesPerSecond;
  format.blockAlign = kByteBlockAlign;
  format.sampleSize = kByteBlockAlign;
}
