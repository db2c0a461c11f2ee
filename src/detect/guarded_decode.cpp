// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/guarded_decode.h"

#include "platform/fault_guard.h"

namespace {

// Packs the arguments of one ICDecompress call into a struct, because runGuarded takes just a
// function and a context pointer; decodeOnce unpacks them and stores the answer there. The answer
// is copied out only after a call that returned, so a fault leaves the caller's result unchanged.
struct DecodeCall {
  HIC handle;
  std::uint32_t flags;
  BITMAPINFOHEADER* inFormat;
  const std::uint8_t* payload;
  BITMAPINFOHEADER* outFormat;
  std::uint8_t* picture;
  long result;
};

void decodeOnce(void* context) {
  auto* call = static_cast<DecodeCall*>(context);
  call->result = ICDecompress(call->handle, call->flags, call->inFormat, call->payload, call->outFormat, call->picture);
}

}  // namespace

bool decompressGuarded(HIC handle, std::uint32_t flags, BITMAPINFOHEADER* inFormat, const std::uint8_t* payload,
                       BITMAPINFOHEADER* outFormat, std::uint8_t* picture, long& result) {
  DecodeCall call{handle, flags, inFormat, payload, outFormat, picture, ICERR_ERROR};
  if (!runGuarded(&decodeOnce, &call)) return false;
  result = call.result;
  return true;
}
