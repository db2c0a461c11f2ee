// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/frame_edges.h"

std::uint32_t firstFrameStart(const FramedAudioSyntax& syntax, const std::uint8_t* data, std::uint32_t length) {
  for (std::uint32_t at = 0; at < length; ++at) {
    AudioFrame frame;
    const FrameRead read = syntax.read(data + at, length - at, true, frame);
    // A frame whose check the chunk's end cuts off is taken on its header
    // alone: the chunk holds nothing after it to tell.
    if (read == FrameRead::Short) return at;
    if (read != FrameRead::Frame || frame.bytes == 0) continue;
    if (frame.bytes >= length - at) return at;
    AudioFrame next;
    if (syntax.read(data + at + frame.bytes, length - at - frame.bytes, true, next) != FrameRead::NotFrame) return at;
  }
  return length;
}

FrameEdges frameEdges(const FramedAudioSyntax& syntax, const std::uint8_t* data, std::uint32_t length,
                      std::uint32_t from) {
  FrameEdges edges;
  edges.wholeEnd = from;
  std::uint32_t at = from;
  while (at < length) {
    AudioFrame frame;
    // Unchecked: the check of a frame the chunk's end cuts is not at hand.
    const FrameRead read = syntax.read(data + at, length - at, false, frame);
    if (read == FrameRead::Short) {
      edges.cutHeader = length - at;
      return edges;
    }
    // No frame reads here: what follows is no frame to go on with.
    if (read != FrameRead::Frame || frame.bytes == 0) return edges;
    if (frame.bytes > length - at) {
      edges.owed = frame.bytes - (length - at);
      return edges;
    }
    at += frame.bytes;
    edges.wholeEnd = at;
  }
  return edges;
}

bool continuesFrame(const FramedAudioSyntax& syntax, const std::uint8_t* data, std::uint32_t length,
                    std::uint32_t owed) {
  if (owed >= length) return true;
  AudioFrame frame;
  return syntax.read(data + owed, length - owed, false, frame) != FrameRead::NotFrame;
}

std::uint32_t owedAfterCutHeader(const FramedAudioSyntax& syntax, const std::uint8_t* tail, std::uint32_t cut,
                                 const std::uint8_t* data, std::uint32_t length) {
  std::uint8_t header[kMaxFrameHeaderSize] = {};
  if (cut >= kMaxFrameHeaderSize) return 0;
  std::uint32_t have = 0;
  for (; have < cut; ++have) header[have] = tail[have];
  for (std::uint32_t i = 0; have < kMaxFrameHeaderSize && i < length; ++i) header[have++] = data[i];
  AudioFrame frame;
  if (syntax.read(header, have, false, frame) != FrameRead::Frame || frame.bytes <= cut) return 0;
  return frame.bytes - cut;
}
