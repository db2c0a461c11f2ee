// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mp3_frame_header.h"

bool Mp3FrameHeader::probe(const std::uint8_t* data, std::uint32_t length) {
  // Keeps the unsigned subtraction below from wrapping on a short chunk.
  if (length <= kMp3HeaderTail) return false;
  for (std::uint32_t i = 0; i < length - kMp3HeaderTail; ++i) {
    MpegAudioHeader header;
    if (!readMpegAudioHeader(data + i, header)) continue;
    // A free-format header gives 0 here, which still passes the test below as valid.
    bitrate_ = header.kbps >= 0 ? header.kbps * kProbeBitsPerKbit : kMp3InvalidValue;
    sampleRate_ = header.sampleRate;
    return bitrate_ >= 0 && sampleRate_ >= 0;
  }
  return false;
}
