// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/decoder.h"

#include <utility>

#include "platform/fault_guard.h"

namespace {

std::uintptr_t parameter(const BITMAPINFOHEADER& format) { return reinterpret_cast<std::uintptr_t>(&format); }

struct DecodeCall {
  HIC handle;
  std::uint32_t flags;
  BITMAPINFOHEADER* in;
  const std::uint8_t* payload;
  BITMAPINFOHEADER* out;
  std::uint8_t* picture;
  long result;
};

void decodeOnce(void* context) {
  auto* call = static_cast<DecodeCall*>(context);
  call->result = ICDecompress(call->handle, call->flags, call->in, call->payload, call->out, call->picture);
}

}  // namespace

Decoder::Decoder(fourcc type, fourcc handler) : handle_(ICOpen(type, handler, ICMODE_DECOMPRESS)) {}

Decoder::~Decoder() { close(); }

Decoder::Decoder(Decoder&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void Decoder::close() {
  if (handle_ != nullptr) ICClose(handle_);
  handle_ = nullptr;
}

long Decoder::query(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) {
  return ICSendMessage(handle_, ICM_DECOMPRESS_QUERY, parameter(in), parameter(out));
}

long Decoder::begin(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) {
  return ICSendMessage(handle_, ICM_DECOMPRESS_BEGIN, parameter(in), parameter(out));
}

long Decoder::end() { return ICSendMessage(handle_, ICM_DECOMPRESS_END, 0, 0); }

bool Decoder::decompressGuarded(std::uint32_t flags, BITMAPINFOHEADER& in, const std::uint8_t* payload,
                                BITMAPINFOHEADER& out, std::uint8_t* picture, long& result) {
  DecodeCall call{handle_, flags, &in, payload, &out, picture, ICERR_ERROR};
  if (!runGuarded(&decodeOnce, &call)) return false;
  result = call.result;
  return true;
}

bool Decoder::statesSize(const BITMAPINFOHEADER& in, const std::uint8_t* payload) const {
  return ICDecompressStatesSize(handle_, &in, payload);
}

std::uint32_t Decoder::rejectedFromHeight() const { return ICDecompressRejectedFrom(handle_); }
