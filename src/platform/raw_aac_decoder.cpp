// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/raw_aac_decoder.h"

#include <cstring>

#include "platform/av_library.h"
#include "platform/lavc_decompressor.h"

namespace {

// Tests whether a run of bytes is one raw AAC frame by decoding it. The constructor sets up a
// libavcodec context from the configuration bytes, and each test then reuses that context, one
// packet and one frame. The context is stored only once it has opened, so a null context_ marks
// every failed setup and makes each test answer false.
constexpr char kAacDecoder[] = "aac";
// The channel configuration: bits 3 to 6 of the config's second byte.
constexpr unsigned kChannelConfigShift = 3;
constexpr unsigned kChannelConfigMask = 0x0F;

}  // namespace

RawAacDecoder::RawAacDecoder(const std::vector<std::uint8_t>& audioSpecificConfig) {
  av_ = avLibrary();
  if (av_ == nullptr || audioSpecificConfig.size() < 2) return;
  routeLibraryLog(*av_);
  const AVCodec* decoder = av_->findDecoderByName(kAacDecoder);
  if (decoder == nullptr) return;
  AVCodecContext* context = av_->allocContext(decoder);
  if (context == nullptr) return;
  // Freed with the context; the padding the library reads past the end.
  context->extradata = static_cast<std::uint8_t*>(av_->mallocz(audioSpecificConfig.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (context->extradata != nullptr) {
    std::memcpy(context->extradata, audioSpecificConfig.data(), audioSpecificConfig.size());
    context->extradata_size = static_cast<int>(audioSpecificConfig.size());
  }
  packet_ = av_->packetAlloc();
  frame_ = av_->frameAlloc();
  if (context->extradata == nullptr || packet_ == nullptr || frame_ == nullptr ||
      av_->openContext(context, decoder, nullptr) < 0) {
    // Frees the extradata too; a packet or frame already allocated stays in its member for the
    // destructor.
    av_->freeContext(&context);
    return;
  }
  context_ = context;
  // A second byte of 0x90 shifts to 0x12, and the mask drops the bit above the field, leaving 2
  // channels.
  channels_ = static_cast<int>((audioSpecificConfig[1] >> kChannelConfigShift) & kChannelConfigMask);
}

RawAacDecoder::~RawAacDecoder() {
  if (av_ == nullptr) return;
  if (context_ != nullptr) av_->freeContext(&context_);
  if (packet_ != nullptr) av_->packetFree(&packet_);
  if (frame_ != nullptr) av_->frameFree(&frame_);
}

bool RawAacDecoder::decodesAsOneFrame(const std::uint8_t* data, std::size_t length) {
  if (context_ == nullptr || length == 0 || length > static_cast<std::size_t>(INT32_MAX)) return false;
  // The packet's own buffer carries the padding the decoder may read, which the caller's bytes
  // need not have.
  if (av_->newPacket(packet_, static_cast<int>(length)) < 0) return false;
  std::memcpy(packet_->data, data, length);
  const int sent = av_->sendPacket(context_, packet_);
  av_->packetUnref(packet_);
  if (sent < 0) return false;
  int frames = 0;
  bool sound = true;
  // One packet may yield no frame or several, so frames are taken until the decoder asks for more
  // input.
  for (;;) {
    const int received = av_->receiveFrame(context_, frame_);
    if (received == AVERROR(EAGAIN)) break;
    if (received < 0) return false;
    ++frames;
    sound = sound && frame_->ch_layout.nb_channels == channels_;
    av_->frameUnref(frame_);
  }
  return frames == 1 && sound;
}
