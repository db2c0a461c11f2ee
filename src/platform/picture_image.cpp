// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/picture_image.h"

#include <cstring>

#include "platform/av_library.h"
#include "platform/bgr_rows.h"
#include "platform/scaler_rows.h"

namespace {

bool usable(const RgbRegion& region) {
  return region.pixels != nullptr && region.width > 0 && region.height > 0 && region.stride >= region.width * 3;
}

}  // namespace

bool scaleBgrPicture(const std::uint8_t* picture, int width, int height, const RgbRegion& target) {
  const AvLibrary* av = avLibrary();
  if (av == nullptr || picture == nullptr || width <= 0 || height <= 0 || !usable(target)) return false;
  // libswscale writes past the ends of rows: the tile is scaled into rows
  // with room to spare, then copied into its region. What it reads past the
  // picture's top row is the caller's room after it.
  thread_local ScalerRows scaled;
  if (!scaled.resize(target.width, target.height)) return false;
  const int stride = static_cast<int>(bgrRowStride(static_cast<std::uint32_t>(width)));
  SwsContext* scaler = av->scalerCachedContext(nullptr, width, height, AV_PIX_FMT_BGR24, target.width, target.height,
                                               AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return false;
  // Bottom-up: the picture's top row is the buffer's last.
  const std::uint8_t* const rows[4] = {picture + static_cast<std::size_t>(height - 1) * stride, nullptr, nullptr,
                                       nullptr};
  const int strides[4] = {-stride, 0, 0, 0};
  std::uint8_t* const targetRows[4] = {scaled.row(0), nullptr, nullptr, nullptr};
  const int targetStrides[4] = {scaled.stride(), 0, 0, 0};
  const int made = av->scale(scaler, rows, strides, 0, height, targetRows, targetStrides);
  av->scalerFree(scaler);
  if (made != target.height) return false;
  for (int y = 0; y < target.height; ++y) {
    std::memcpy(target.pixels + static_cast<std::size_t>(y) * target.stride, scaled.row(y), scaled.rowBytes());
  }
  return true;
}

std::vector<std::uint8_t> encodePng(const RgbRegion& image) {
  std::vector<std::uint8_t> file;
  const AvLibrary* av = avLibrary();
  if (av == nullptr || !usable(image)) return file;
  const AVCodec* encoder = av->findEncoder(AV_CODEC_ID_PNG);
  if (encoder == nullptr) return file;
  AVCodecContext* context = av->allocContext(encoder);
  AVFrame* frame = av->frameAlloc();
  AVPacket* packet = av->packetAlloc();
  if (context != nullptr && frame != nullptr && packet != nullptr) {
    context->width = image.width;
    context->height = image.height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    context->time_base = AVRational{1, 1};
    if (av->openContext(context, encoder, nullptr) >= 0) {
      // The frame borrows the caller's pixels; the encoder copies what it keeps.
      frame->format = AV_PIX_FMT_RGB24;
      frame->width = image.width;
      frame->height = image.height;
      frame->data[0] = image.pixels;
      frame->linesize[0] = image.stride;
      if (av->sendFrame(context, frame) >= 0 && av->sendFrame(context, nullptr) >= 0 &&
          av->receivePacket(context, packet) >= 0 && packet->size > 0) {
        file.assign(packet->data, packet->data + packet->size);
      }
      frame->data[0] = nullptr;
    }
  }
  av->packetFree(&packet);
  av->frameFree(&frame);
  av->freeContext(&context);
  return file;
}
