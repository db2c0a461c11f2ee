// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/frame_memory.h"

#include <cstdlib>
#include <cstring>

namespace {

// As libavcodec's own pool lays pictures out: every plane starts on the
// widest vector's boundary and is followed by some room that vector code
// may read.
constexpr std::size_t kPlaneAlignment = 64;
constexpr std::size_t kPlaneRoom = 16 + kPlaneAlignment - 1;
constexpr int kPlanes = 4;
// A block taken anew has room for pictures this much larger, in quarters,
// so that a search whose sizes grow does not take one for every size.
constexpr std::size_t kGrowthQuarters = 5;

std::size_t roundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

FrameMemory::~FrameMemory() {
  for (Block& block : blocks_) {
    // A frame still holding its block keeps it: freed under it, the
    // frame's later release would write into memory given back.
    if (!block.lent) std::free(block.bytes);
  }
}

void FrameMemory::serve(AVCodecContext* context) {
  // One thread decodes; asked for none, libavcodec does not warn that this
  // callback is not made for frame threads.
  context->thread_type = 0;
  context->opaque = this;
  context->get_buffer2 = &FrameMemory::getBuffer;
}

int FrameMemory::getBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  auto* memory = static_cast<FrameMemory*>(context->opaque);
  if (memory->lend(context, frame)) return 0;
  return memory->av_.defaultGetBuffer(context, frame, flags);
}

void FrameMemory::giveBack(void* block, std::uint8_t*) { static_cast<Block*>(block)->lent = false; }

FrameMemory::Block* FrameMemory::freeBlock(std::size_t size) {
  Block* spare = nullptr;
  for (Block& block : blocks_) {
    if (block.lent) continue;
    if (block.size >= size) return &block;
    if (spare == nullptr) spare = &block;
  }
  if (spare == nullptr) return nullptr;
  std::free(spare->bytes);
  spare->bytes = nullptr;
  spare->size = 0;
  const std::size_t taken = roundUp(size / 4 * kGrowthQuarters, kPlaneAlignment);
  void* bytes = nullptr;
  if (::posix_memalign(&bytes, kPlaneAlignment, taken) != 0) return nullptr;
  std::memset(bytes, 0, taken);
  spare->owner = this;
  spare->bytes = static_cast<std::uint8_t*>(bytes);
  spare->size = taken;
  return spare;
}

bool FrameMemory::lend(AVCodecContext* context, AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* descriptor = av_.pixelFormat(format);
  if (context->codec_type != AVMEDIA_TYPE_VIDEO || descriptor == nullptr ||
      (descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) {
    return false;
  }
  int width = frame->width;
  int height = frame->height;
  if (width <= 0 || height <= 0) return false;
  int lineAlignment[AV_NUM_DATA_POINTERS] = {};
  av_.alignDimensions(context, &width, &height, lineAlignment);
  // Widened until every line length is a multiple of its plane's alignment,
  // as libavcodec's own pool does.
  int linesize[kPlanes] = {};
  bool unaligned = true;
  while (unaligned) {
    if (av_.fillLinesizes(linesize, format, width) < 0) return false;
    width += width & ~(width - 1);
    unaligned = false;
    for (int i = 0; i < kPlanes; ++i) {
      if (lineAlignment[i] > 0 && linesize[i] % lineAlignment[i] != 0) unaligned = true;
    }
  }
  std::ptrdiff_t lineBytes[kPlanes] = {};
  for (int i = 0; i < kPlanes; ++i) lineBytes[i] = linesize[i];
  std::size_t planeSize[kPlanes] = {};
  if (av_.fillPlaneSizes(planeSize, format, height, lineBytes) < 0) return false;
  int planes = 0;
  while (planes < kPlanes && planeSize[planes] > 0) ++planes;
  std::size_t start[kPlanes] = {};
  std::size_t end = 0;
  for (int i = 0; i < planes; ++i) {
    start[i] = roundUp(end, kPlaneAlignment);
    end = start[i] + planeSize[i] + kPlaneRoom;
  }
  Block* block = freeBlock(end);
  if (block == nullptr) return false;
  AVBufferRef* buffer = av_.bufferCreate(block->bytes, block->size, &FrameMemory::giveBack, block, 0);
  if (buffer == nullptr) return false;
  block->lent = true;
  frame->buf[0] = buffer;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    frame->data[i] = i < planes ? block->bytes + start[i] : nullptr;
    frame->linesize[i] = i < planes ? linesize[i] : 0;
  }
  frame->extended_data = frame->data;
  return true;
}
