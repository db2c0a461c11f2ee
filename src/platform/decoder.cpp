// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/decoder.h"

#include <utility>

#include "platform/fault_guard.h"

namespace {

// Forwards a decompressor's work to the codec manager through one owned handle. Format messages
// and size questions go straight to the manager, while frame decodes, run pictures and tallies
// pass through runGuarded. That takes only a plain function and a context pointer, so each guarded
// method packs its arguments into a struct on its own stack, and a small function unpacks them,
// makes the call and stores the ICERR code there. The code reaches the caller only if the call
// returned.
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

struct RunCall {
  HIC handle;
  bool first;
  std::uint32_t leastWidth;
  // The input format when a frame is fed in, but the output format when a picture is fetched.
  const BITMAPINFOHEADER* format;
  const std::uint8_t* payload;
  std::uint8_t* picture;
  long result;
};

void runFrameOnce(void* context) {
  auto* call = static_cast<RunCall*>(context);
  call->result = ICDecompressRun(call->handle, call->first, call->format, call->payload, call->leastWidth);
}

void runPictureOnce(void* context) {
  auto* call = static_cast<RunCall*>(context);
  call->result = ICDecompressRunPicture(call->handle, call->format, call->picture);
}

}  // namespace

Decoder::Decoder(fourcc type, fourcc handler) : handle_(ICOpen(type, handler, ICMODE_DECOMPRESS)) {}

Decoder::~Decoder() { close(); }

// Leaves the source with a null handle, so that its destructor does not close the decompressor now
// owned here.
Decoder::Decoder(Decoder&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
  // Without this check a self-move would close the handle and end up with null.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void Decoder::close() {
  if (handle_ != nullptr) ICClose(handle_);
  // Nulling the handle makes a second close harmless.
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
  // ICERR_ERROR is never reported from here: a true from runGuarded means decodeOnce ran to its
  // end and overwrote it.
  DecodeCall call{handle_, flags, &in, payload, &out, picture, ICERR_ERROR};
  if (!runGuarded(&decodeOnce, &call)) return false;
  result = call.result;
  return true;
}

bool Decoder::decompressRunGuarded(bool first, const BITMAPINFOHEADER& in, const std::uint8_t* payload,
                                   std::uint32_t leastWidth, long& result) {
  RunCall call{handle_, first, leastWidth, &in, payload, nullptr, ICERR_ERROR};
  // On a fault the caller's `result` keeps its earlier value, so the return value must be checked
  // first.
  if (!runGuarded(&runFrameOnce, &call)) return false;
  result = call.result;
  return true;
}

bool Decoder::runPictureGuarded(const BITMAPINFOHEADER& out, std::uint8_t* picture, long& result) {
  // Only the handle, format and picture matter to runPictureOnce; the other arguments are fillers.
  RunCall call{handle_, false, 0, &out, nullptr, picture, ICERR_ERROR};
  if (!runGuarded(&runPictureOnce, &call)) return false;
  result = call.result;
  return true;
}

namespace {
struct TallyCall {
  HIC handle;
  // Points at the caller's own tally, which is filled in place, so a fault can leave it partly
  // updated.
  RunTally* tally;
  bool finish;
  long result;
};
void runTallyOnce(void* context) {
  auto* call = static_cast<TallyCall*>(context);
  call->result = ICDecompressRunTally(call->handle, *call->tally, call->finish);
}
}  // namespace

bool Decoder::runTallyGuarded(RunTally& tally, bool finish, long& result) {
  TallyCall call{handle_, &tally, finish, ICERR_ERROR};
  if (!runGuarded(&runTallyOnce, &call)) return false;
  result = call.result;
  return true;
}

bool Decoder::runPictureSize(std::uint32_t& width, std::uint32_t& height) const {
  return ICDecompressRunSize(handle_, width, height);
}

bool Decoder::statesSize(const BITMAPINFOHEADER& in, const std::uint8_t* payload) const {
  return ICDecompressStatesSize(handle_, &in, payload);
}

std::uint32_t Decoder::rejectedFromHeight() const { return ICDecompressRejectedFrom(handle_); }
