// SPDX-License-Identifier: GPL-2.0-or-later
// One decompressor of the codec manager, opened for decoding, as the callers
// that decode frames see it: the messages of a decode with typed formats
// instead of addresses cast to message parameters, the decode itself under
// the fault guard, and the handle closed with the object.
#pragma once

#include <cstdint>

#include "common/fourcc.h"
#include "platform/codec_manager.h"

class Decoder {
 public:
  Decoder() = default;
  // Opens the decompressor installed for (type, handler); open() tells
  // whether one did.
  Decoder(fourcc type, fourcc handler);
  ~Decoder();
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  bool open() const { return handle_ != nullptr; }

  // ICM_DECOMPRESS_QUERY, ICM_DECOMPRESS_BEGIN and ICM_DECOMPRESS_END; each
  // returns the message's ICERR code.
  long query(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out);
  long begin(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out);
  long end();
  // ICDecompress of the in.biSizeImage bytes at `payload` into `picture`,
  // guarded: false when a fault ended the call, else `result` holds its
  // answer.
  bool decompressGuarded(std::uint32_t flags, BITMAPINFOHEADER& in, const std::uint8_t* payload,
                         BITMAPINFOHEADER& out, std::uint8_t* picture, long& result);
  // A run of frames, guarded alike: the in.biSizeImage bytes at `payload`
  // begin a run at a keyframe (`first`) or continue it (ICDecompressRun,
  // pictures at least `leastWidth` wide), and the run's latest picture
  // (ICDecompressRunPicture) at the size runPictureSize tells.
  bool decompressRunGuarded(bool first, const BITMAPINFOHEADER& in, const std::uint8_t* payload,
                            std::uint32_t leastWidth, long& result);
  bool runPictureSize(std::uint32_t& width, std::uint32_t& height) const;
  bool runPictureGuarded(const BITMAPINFOHEADER& out, std::uint8_t* picture, long& result);
  // The run's account of its frames (ICDecompressRunTally), guarded alike.
  bool runTallyGuarded(RunTally& tally, bool finish, long& result);
  // How the runs begun from now on decode (ICDecompressRunOptions).
  void runOptions(std::uint32_t options) { ICDecompressRunOptions(handle_, options); }
  // Whether the payload states its own picture size (ICDecompressStatesSize).
  bool statesSize(const BITMAPINFOHEADER& in, const std::uint8_t* payload) const;
  // After a decode that rejected its size: the height from which every
  // height at that width is rejected too, or 0 (ICDecompressRejectedFrom).
  std::uint32_t rejectedFromHeight() const;

 private:
  void close();

  HIC handle_ = nullptr;
};
