// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_frame.h"

namespace {

// Whether the `available` bytes (fewer than a header) could start a
// header: each of them matches the sync pattern as far as it goes.
bool couldBeginMpeg(const std::uint8_t* data, std::uint32_t available) {
  // With no bytes at hand both tests pass, so an empty tail reads as Short rather than NotFrame.
  if (available >= 1 && data[0] != kMpegAudioSyncByte0) return false;
  // Only the masked bits of the second byte belong to the sync; the others vary from header to
  // header.
  return available < 2 || (data[1] & kMpegAudioSyncByte1Mask) == kMpegAudioSyncByte1Mask;
}

bool couldBeginAc3(const std::uint8_t* data, std::uint32_t available) {
  if (available >= 1 && data[0] != kAc3SyncByte0) return false;
  return available < 2 || data[1] == kAc3SyncByte1;
}

FrameRead readMpeg(const std::uint8_t* data, std::uint32_t available, AudioFrame& frame) {
  if (available < kMpegAudioHeaderSize) return couldBeginMpeg(data, available) ? FrameRead::Short : FrameRead::NotFrame;
  MpegAudioFrame mpeg;
  if (!decodeMpegAudioFrame(data, mpeg)) return FrameRead::NotFrame;
  frame.kind = AudioFrameKind::Mpeg;
  frame.version = mpeg.version;
  frame.layer = mpeg.layer;
  frame.bytes = mpeg.bytes;
  frame.samples = mpeg.samples;
  frame.sampleRate = mpeg.sampleRate;
  frame.bitsPerSecond = mpeg.bitsPerSecond;
  frame.channels = mpeg.channels;
  return FrameRead::Frame;
}

FrameRead readAc3(const std::uint8_t* data, std::uint32_t available, bool checked, AudioFrame& frame) {
  if (available < kAc3HeaderSize) return couldBeginAc3(data, available) ? FrameRead::Short : FrameRead::NotFrame;
  Ac3Frame ac3;
  if (!decodeAc3FrameHeader(data, ac3)) return FrameRead::NotFrame;
  if (checked) {
    // The span follows from the decoded size, so the header has to be read first. A 768-byte frame
    // has 384 words, and 192 + 48 of them make the 480 bytes that must be at hand.
    if (available < ac3Crc1Span(ac3)) return FrameRead::Short;
    if (!ac3Crc1Holds(data, ac3)) return FrameRead::NotFrame;
  }
  frame.kind = AudioFrameKind::Ac3;
  // These two are MPEG fields; fixed zeros keep sameStreamAs() from telling two AC-3 frames apart
  // by them.
  frame.version = 0;
  frame.layer = 0;
  frame.bytes = ac3.bytes;
  frame.samples = kAc3FrameSamples;
  frame.sampleRate = ac3.sampleRate;
  frame.bitsPerSecond = ac3.bitsPerSecond;
  frame.channels = ac3.channels;
  return FrameRead::Frame;
}

}  // namespace

std::uint32_t audioFrameHeaderSize(AudioFrameKind kind) {
  return kind == AudioFrameKind::Ac3 ? kAc3HeaderSize : kMpegAudioHeaderSize;
}

FrameRead readAudioFrame(AudioFrameKind kind, const std::uint8_t* data, std::uint32_t available, bool checked,
                         AudioFrame& frame) {
  // checked goes to the AC-3 reader alone, so for MPEG it changes nothing. Either reader fills
  // frame only when it returns Frame.
  return kind == AudioFrameKind::Ac3 ? readAc3(data, available, checked, frame) : readMpeg(data, available, frame);
}
