// SPDX-License-Identifier: GPL-2.0-or-later
// libavcodec's AAC decoder on raw frames (no ADTS header), configured by an
// AudioSpecificConfig: whether a run of bytes decodes as exactly one frame,
// which is how raw AAC frames are told apart where nothing states their
// lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AvLibrary;

class RawAacDecoder {
 public:
  explicit RawAacDecoder(const std::vector<std::uint8_t>& audioSpecificConfig);
  ~RawAacDecoder();
  RawAacDecoder(const RawAacDecoder&) = delete;
  RawAacDecoder& operator=(const RawAacDecoder&) = delete;

  // The libraries loaded and the decoder took the configuration.
  bool open() const { return context_ != nullptr; }
  // The `length` bytes decode, as one packet, to exactly one frame of
  // sound with no error, and the channels the configuration names.
  bool decodesAsOneFrame(const std::uint8_t* data, std::size_t length);

 private:
  const AvLibrary* av_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int channels_ = 0;
};
