// SPDX-License-Identifier: GPL-2.0-or-later
// Picture memory that a decompressor keeps from one decode to the next.
// Every strict trial opens a codec context of its own, and libavcodec's own
// frame pool dies with the context: each trial would take its picture from
// the allocator afresh, zeroed, page by page. Handed out through a context's
// get_buffer2 instead, the same few blocks serve every trial. They are
// zeroed once, when taken from the allocator, so the decoder never reads
// memory nobody wrote; after that a block holds what the last decode left,
// which a clean decode overwrites wherever its picture shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/av_library.h"

class FrameMemory {
 public:
  explicit FrameMemory(const AvLibrary& av) : av_(av) {}
  ~FrameMemory();
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;

  // Has `context`, decoding on one thread, take its pictures from here for
  // as long as the context lives; this object must outlive every frame
  // those pictures are in.
  void serve(AVCodecContext* context);

 private:
  struct Block {
    FrameMemory* owner = nullptr;
    std::uint8_t* bytes = nullptr;  // aligned, zeroed when taken
    std::size_t size = 0;
    bool lent = false;  // a frame holds it
  };
  // A picture a decode may hold besides the one it returns (a reference
  // it lacks, drawn in grey).
  static constexpr std::size_t kBlocks = 2;

  static int getBuffer(AVCodecContext* context, AVFrame* frame, int flags);
  static void giveBack(void* block, std::uint8_t* data);
  // Fills the frame's planes from a free block; false when the format or
  // the memory does not allow it (libavcodec's own pool then serves).
  bool lend(AVCodecContext* context, AVFrame* frame);
  Block* freeBlock(std::size_t size);

  const AvLibrary& av_;
  Block blocks_[kBlocks];
};
