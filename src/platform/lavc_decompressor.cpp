// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/lavc_decompressor.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/codec_table.h"
#include "platform/av_library.h"
#include "platform/bgr_rows.h"
#include "platform/codec_output.h"
#include "platform/fault_guard.h"
#include "platform/frame_memory.h"
#include "platform/memory_shortage.h"
#include "platform/scaler_rows.h"

namespace {

// One installed decompressor: the codec's fourcc, the tag a player would see
// in the file, and the decoder.
struct LavcCodec {
  fourcc handler;
  fourcc streamTag;
  CodecDecoder decoder;
  const StreamSyntax* syntax;  // the row's, may be null

  // True when the payload states its own picture size, so that decoding it
  // gives the same outcome whatever size the caller asks for.
  bool statesSize(const std::uint8_t* payload, std::size_t length) const {
    if (decoder.statesSize != nullptr) return decoder.statesSize(payload, length);
    PictureSize picture;
    return syntax != nullptr && syntax->statedSize(payload, length, picture);
  }
};

constexpr int kMaxDimension = 16384;
// Rows converted at a time (even: see LavcDecompressor::convert).
constexpr int kStripRows = 32;

std::wstring widen(const char* text) {
  std::wstring wide;
  for (; text != nullptr && *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

// Error-level messages libavcodec logged on this thread during the decode
// that runs on it; a decode is clean only without any. Once the first one is
// logged the outcome is known, and where the codec's row says so the decode
// is ended there (it runs with an abort point armed).
thread_local int decodeErrors = 0;
thread_local bool decodeWatched = false;
thread_local bool decodeEndsAtError = false;
// Whether the decode counts the decoder's concealment of macroblocks no
// slice covered as an error too (its "concealing" line).
thread_local bool concealmentWatched = false;
constexpr char kConcealingLine[] = "concealing";

void logToCodecOutput(void* source, int level, const char* format, va_list arguments) {
  const AvLibrary* av = avLibrary();
  if (av == nullptr) return;
  const bool error = level <= AV_LOG_ERROR;
  if (error && decodeWatched) ++decodeErrors;
  if (concealmentWatched && decodeWatched && format != nullptr &&
      std::strncmp(format, kConcealingLine, sizeof kConcealingLine - 1) == 0) {
    ++decodeErrors;
  }
  if (level <= av->logGetLevel()) {
    thread_local int printPrefix = 1;
    char line[1024];
    av->logFormatLine(source, level, format, arguments, line, sizeof line, &printPrefix);
    printCodecText(line);
  }
  if (error && decodeWatched && decodeEndsAtError) abortArmedCall();
}

// The picture lines a strict decode on this thread has finished (at its own
// resolution), as far as the bands the decoder hands out reach
// (draw_horiz_band), where the codec's row tells how far rows decode alike.
thread_local std::uint32_t decodedLines = 0;

void noteDecodedBand(AVCodecContext*, const AVFrame*, int*, int top, int, int lines) {
  if (top >= 0 && lines > 0) decodedLines = std::max(decodedLines, static_cast<std::uint32_t>(top + lines));
}

struct SendAndReceive {
  const AvLibrary* av;
  AVCodecContext* context;
  AVPacket* packet;
  AVFrame* frame;
  int received;
};

// One picture out of one packet, draining the decoder if it holds it back.
void sendAndReceive(void* argument) {
  auto* call = static_cast<SendAndReceive*>(argument);
  call->received = AVERROR(EINVAL);
  if (call->av->sendPacket(call->context, call->packet) < 0) return;
  call->received = call->av->receiveFrame(call->context, call->frame);
  if (call->received == AVERROR(EAGAIN) && call->av->sendPacket(call->context, nullptr) >= 0) {
    call->received = call->av->receiveFrame(call->context, call->frame);
  }
}

// Folds the visible samples of `frame`'s planes into `digest` (FNV-1a
// over 8-byte words): equal pictures give equal digests.
std::uint64_t pictureDigest(const AVFrame* frame, std::uint64_t digest) {
  constexpr std::uint64_t kPrime = 0x100000001B3ull;
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const bool subsampled = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
  for (int plane = 0; plane < 3 && frame->data[plane] != nullptr; ++plane) {
    const int width = plane != 0 && subsampled ? (frame->width + 1) / 2 : frame->width;
    const int height = plane != 0 && subsampled ? (frame->height + 1) / 2 : frame->height;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        digest = (digest ^ word) * kPrime;
      }
      for (; x < width; ++x) digest = (digest ^ row[x]) * kPrime;
    }
  }
  return digest;
}

void copyPlane(const std::uint8_t* data, int linesize, int width, int height, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                data + static_cast<std::ptrdiff_t>(y) * linesize, static_cast<std::size_t>(width));
  }
}

class LavcDecompressor final : public Decompressor {
 public:
  LavcDecompressor(const AvLibrary& av, const LavcCodec& codec, const AVCodec* decoder)
      : av_(av), codec_(codec), decoder_(decoder) {}
  LavcDecompressor(const LavcDecompressor&) = delete;
  LavcDecompressor& operator=(const LavcDecompressor&) = delete;

  ~LavcDecompressor() override {
    dropContext();
    dropRun();
    av_.frameFree(&runFrame_);
    av_.frameFree(&spareFrame_);
    av_.packetFree(&runPacket_);
    av_.frameFree(&frame_);
    av_.packetFree(&packet_);
    av_.scalerFree(scaler_);
    av_.scalerFree(lastStripScaler_);
  }

  bool ready() const {
    return frame_ != nullptr && packet_ != nullptr && runFrame_ != nullptr && spareFrame_ != nullptr &&
           runPacket_ != nullptr;
  }

  long query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) override {
    return formatsFit(in, out) ? ICERR_OK : ICERR_BADFORMAT;
  }

  long begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) override {
    return formatsFit(in, out) ? ICERR_OK : ICERR_BADFORMAT;
  }

  long decompress(std::uint32_t flags, const BITMAPINFOHEADER* in, const void* data, const BITMAPINFOHEADER* out,
                  void* picture) override {
    lastRejectedFrom_ = 0;
    // Still marked as decoding: a fault ended the last decode half-way.
    if (decoding_) {
      decodeWatched = false;
      dropContext();
      forgetOutcome();
    }
    if (!formatsFit(in, out)) return ICERR_BADFORMAT;
    if (data == nullptr || picture == nullptr) return ICERR_BADPARAM;
    const int width = in->biWidth;
    const int height = in->biHeight;
    const auto* payload = static_cast<const std::uint8_t*>(data);
    if (!holdsPayload(payload, in->biSizeImage) && !storePayload(payload, in->biSizeImage)) return ICERR_MEMORY;

    // Decoding is deterministic, so the last outcome of this payload stands
    // for the same size, and for every size when the payload states its own.
    const bool tolerant = (flags & ICDECOMPRESS_TOLERANT) != 0;
    const bool whole = !tolerant && (flags & ICDECOMPRESS_WHOLE_PICTURE) != 0;
    if (whole != wholePicture_) forgetOutcome();
    wholePicture_ = whole;
    const bool outcomeStands = decoded_ && decodedTolerant_ == tolerant &&
                               (payloadStatesSize_ || (decodedAtWidth_ == width && decodedAtHeight_ == height));
    if (!outcomeStands) {
      const long made = decodeAt(width, height, tolerant);
      if (made != ICERR_OK) return made;
    }
    if (status_ != ICERR_OK) {
      // A payload that states its size fails alike at every size.
      lastRejectedFrom_ = payloadStatesSize_ ? 1 : rejectedFrom_;
      return status_;
    }
    if (frame_->width != width || frame_->height != height) {
      // The one picture of a payload that states its size fits no other
      // height at this width, and at its own width no greater one.
      if (payloadStatesSize_ && frame_->width != width) lastRejectedFrom_ = 1;
      if (payloadStatesSize_ && frame_->width == width && frame_->height < height) {
        lastRejectedFrom_ = static_cast<std::uint32_t>(frame_->height) + 1;
      }
      return ICERR_BADIMAGESIZE;
    }
    return convert(frame_, static_cast<std::uint8_t*>(picture), width, height);
  }

  long end() override { return ICERR_OK; }

  long runFrame(bool first, const BITMAPINFOHEADER* in, const void* data, std::uint32_t leastWidth) override {
    // Still marked as decoding: a fault ended the last call half-way, and
    // the run's state is lost.
    if (runDecoding_) dropRun();
    if (in == nullptr || (data == nullptr && in->biSizeImage > 0)) return ICERR_BADPARAM;
    if (first) {
      dropRun();
      if (in->biCompression != codec_.handler || in->biWidth <= 0 || in->biWidth > kMaxDimension ||
          in->biHeight <= 0 || in->biHeight > kMaxDimension) {
        return ICERR_BADFORMAT;
      }
      const long opened = openRun(in->biWidth, in->biHeight, leastWidth);
      if (opened != ICERR_OK) return opened;
    } else if (runContext_ == nullptr || runDrained_) {
      return ICERR_ERROR;
    }
    av_.packetUnref(runPacket_);
    if (in->biSizeImage > static_cast<std::uint32_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return ICERR_MEMORY;
    if (av_.newPacket(runPacket_, static_cast<int>(in->biSizeImage)) < 0) {
      noteMemoryShortage();
      return ICERR_MEMORY;
    }
    if (in->biSizeImage > 0) std::memcpy(runPacket_->data, data, in->biSizeImage);
    if (first) runPacket_->flags = AV_PKT_FLAG_KEY;
    runDecoding_ = true;
    watchRun(true);
    const int sent = av_.sendPacket(runContext_, runPacket_);
    takeRunPictures();
    watchRun(false);
    runDecoding_ = false;
    return sent >= 0 ? ICERR_OK : ICERR_ERROR;
  }

  void runOptions(std::uint32_t options) override { runOptions_ = options; }

  long runTally(RunTally& tally, bool finish) override {
    if (runDecoding_) dropRun();
    if (runContext_ == nullptr) return ICERR_ERROR;
    if (finish) drainRun();
    tally.errors = runTally_.errors;
    tally.pictures = runTally_.pictures;
    tally.digest = runTally_.digest;
    tally.width = tally.height = 0;
    tally.luma.clear();
    tally.cb.clear();
    tally.cr.clear();
    const auto format = static_cast<AVPixelFormat>(runFrame_->format);
    if (runPictured_ && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P)) {
      tally.width = static_cast<std::uint32_t>(runFrame_->width);
      tally.height = static_cast<std::uint32_t>(runFrame_->height);
      const int chromaWidth = (runFrame_->width + 1) / 2, chromaHeight = (runFrame_->height + 1) / 2;
      copyPlane(runFrame_->data[0], runFrame_->linesize[0], runFrame_->width, runFrame_->height, tally.luma);
      copyPlane(runFrame_->data[1], runFrame_->linesize[1], chromaWidth, chromaHeight, tally.cb);
      copyPlane(runFrame_->data[2], runFrame_->linesize[2], chromaWidth, chromaHeight, tally.cr);
    }
    return ICERR_OK;
  }

  bool runPictureSize(std::uint32_t& width, std::uint32_t& height) override {
    if (runContext_ == nullptr) return false;
    width = runWidth_;
    height = runHeight_;
    return true;
  }

  long runPicture(const BITMAPINFOHEADER* out, void* picture) override {
    if (runDecoding_) dropRun();
    if (runContext_ == nullptr) return ICERR_ERROR;
    if (!runPictured_ && !runDrained_) {
      // A decoder that holds pictures back gives them up when drained; the
      // run ends there.
      drainRun();
    }
    if (!runPictured_) return ICERR_ERROR;
    if (out == nullptr || picture == nullptr) return ICERR_BADPARAM;
    if (out->biBitCount != 24 || out->biCompression != BI_RGB) return ICERR_BADFORMAT;
    if (runFrame_->width != out->biWidth || runFrame_->height != out->biHeight) return ICERR_BADIMAGESIZE;
    return convert(runFrame_, static_cast<std::uint8_t*>(picture), out->biWidth, out->biHeight);
  }

  std::uint32_t rejectedFromHeight() override { return lastRejectedFrom_; }

  bool statesSize(const BITMAPINFOHEADER* in, const void* data) override {
    return codec_.statesSize(static_cast<const std::uint8_t*>(data), in->biSizeImage);
  }

 private:
  bool formatsFit(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
    if (in == nullptr || out == nullptr) return false;
    return in->biCompression == codec_.handler && in->biWidth > 0 && in->biWidth <= kMaxDimension &&
           in->biHeight > 0 && in->biHeight <= kMaxDimension && out->biWidth == in->biWidth &&
           out->biHeight == in->biHeight && out->biBitCount == 24 && out->biCompression == BI_RGB;
  }

  bool holdsPayload(const std::uint8_t* payload, std::uint32_t length) const {
    return packet_->data != nullptr && static_cast<std::uint32_t>(packet_->size) == length &&
           (length == 0 || std::memcmp(packet_->data, payload, length) == 0);
  }

  bool storePayload(const std::uint8_t* payload, std::uint32_t length) {
    forgetOutcome();
    av_.packetUnref(packet_);
    if (length > static_cast<std::uint32_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    if (av_.newPacket(packet_, static_cast<int>(length)) < 0) {
      noteMemoryShortage();
      return false;
    }
    if (length > 0) std::memcpy(packet_->data, payload, length);
    packet_->flags = AV_PKT_FLAG_KEY;
    payloadStatesSize_ = codec_.statesSize(payload, length);
    return true;
  }

  void forgetOutcome() {
    decoded_ = false;
    av_.frameUnref(frame_);
  }

  // A run's context, decoding as a player would: the decoder's own error
  // concealment, one thread so that its messages stay on this one; at the
  // lowest resolution the decoder offers that keeps `leastWidth`.
  long openRun(int width, int height, std::uint32_t leastWidth) {
    runContext_ = av_.allocContext(decoder_);
    if (runContext_ == nullptr) {
      noteMemoryShortage();
      return ICERR_MEMORY;
    }
    runContext_->width = runContext_->coded_width = width;
    runContext_->height = runContext_->coded_height = height;
    runContext_->codec_tag = codec_.streamTag;
    runContext_->thread_count = 1;
    int lowres = 0;
    while (leastWidth > 0 && lowres < decoder_->max_lowres &&
           static_cast<std::uint32_t>(AV_CEIL_RSHIFT(width, lowres + 1)) >= leastWidth) {
      ++lowres;
    }
    runContext_->lowres = lowres;
    if ((runOptions_ & kRunWithoutLoopFilter) != 0) runContext_->skip_loop_filter = AVDISCARD_ALL;
    runWidth_ = static_cast<std::uint32_t>(AV_CEIL_RSHIFT(width, lowres));
    runHeight_ = static_cast<std::uint32_t>(AV_CEIL_RSHIFT(height, lowres));
    const int opened = av_.openContext(runContext_, decoder_, nullptr);
    if (opened < 0) {
      if (opened == AVERROR(ENOMEM)) noteMemoryShortage();
      dropRun();
      return ICERR_INTERNAL;
    }
    return ICERR_OK;
  }

  // Every picture the run's decoder has ready, told in its tally; the last
  // one is kept.
  void takeRunPictures() {
    while (av_.receiveFrame(runContext_, spareFrame_) >= 0) {
      std::swap(runFrame_, spareFrame_);
      av_.frameUnref(spareFrame_);
      runPictured_ = true;
      ++runTally_.pictures;
      if (runFrame_->decode_error_flags != 0 || (runFrame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        ++runTally_.errors;
      }
      runTally_.digest = pictureDigest(runFrame_, runTally_.digest);
    }
  }

  // A decoder that holds pictures back gives them up when drained; the run
  // ends there.
  void drainRun() {
    if (runDrained_) return;
    runDecoding_ = true;
    watchRun(true);
    if (av_.sendPacket(runContext_, nullptr) >= 0) takeRunPictures();
    watchRun(false);
    runDecoding_ = false;
    runDrained_ = true;
  }

  // Counts the messages of a damaged decode into the run's tally while the
  // run's decoder works (it runs on this thread: one thread a context).
  void watchRun(bool on) {
    if (on) {
      decodeErrors = 0;
      decodeWatched = true;
      concealmentWatched = true;
      return;
    }
    runTally_.errors += static_cast<std::uint32_t>(decodeErrors);
    decodeErrors = 0;
    decodeWatched = false;
    concealmentWatched = false;
  }

  void dropRun() {
    runTally_ = RunTally{};
    av_.freeContext(&runContext_);
    av_.frameUnref(runFrame_);
    av_.frameUnref(spareFrame_);
    runPictured_ = false;
    runDrained_ = false;
    runDecoding_ = false;
  }

  void dropContext() {
    av_.freeContext(&context_);
    decoding_ = false;
  }

  // Decodes the held payload afresh at width x height and records the outcome.
  // Returns non-OK only when no outcome could be reached (no memory).
  //
  // A search rejects nearly every size it tries, and where the decoder
  // parses its bitstream alike at any resolution, a size is first decoded
  // strictly at the lowest resolution the decoder offers: the same parse,
  // with most of the picture's reconstruction left out. Only a size that
  // passes is decoded again in full, for its picture.
  //
  // A strict decode that failed inside the picture's first slice, where the
  // codec's row says such rows decode alike at any height that has them,
  // fails at every greater height too: that is recorded as the height the
  // rejection stands from.
  long decodeAt(int width, int height, bool tolerant) {
    forgetOutcome();
    long status = ICERR_OK;
    std::uint32_t lines = 0;
    if (!tolerant && !payloadStatesSize_ && codec_.decoder.parsesAlikeAtLowres && decoder_->max_lowres > 0) {
      if (!decodeOnce(width, height, tolerant, decoder_->max_lowres, status, lines)) return ICERR_MEMORY;
      av_.frameUnref(frame_);
    }
    if (status == ICERR_OK && !decodeOnce(width, height, tolerant, 0, status, lines)) return ICERR_MEMORY;
    if (status != ICERR_OK) av_.frameUnref(frame_);
    rejectedFrom_ = 0;
    if (status == ICERR_ERROR && countsLines(tolerant) &&
        lines < codec_.decoder.firstSliceLines(packet_->data, static_cast<std::size_t>(packet_->size),
                                               static_cast<std::uint32_t>(height))) {
      rejectedFrom_ = static_cast<std::uint32_t>(height);
    }
    status_ = status;
    decodedAtWidth_ = width;
    decodedAtHeight_ = height;
    decodedTolerant_ = tolerant;
    decoded_ = true;
    return ICERR_OK;
  }

  // Whether a decode learns how many lines it finished: a strict one, where
  // the codec's row reads slices and the decoder hands out bands.
  bool countsLines(bool tolerant) const {
    return !tolerant && codec_.decoder.firstSliceLines != nullptr &&
           (decoder_->capabilities & AV_CODEC_CAP_DRAW_HORIZ_BAND) != 0;
  }

  // One decode of the held payload in a context of its own, at 1 / 2^lowres
  // of width x height; `status` is its outcome, the picture in frame_ when
  // ICERR_OK, and `lines` the full picture's lines a strict one finished
  // (where countsLines; else 0). False when no context could be had.
  bool decodeOnce(int width, int height, bool tolerant, int lowres, long& status, std::uint32_t& lines) {
    context_ = av_.allocContext(decoder_);
    if (context_ == nullptr) {
      noteMemoryShortage();
      return false;
    }
    context_->width = context_->coded_width = width;
    context_->height = context_->coded_height = height;
    context_->lowres = lowres;
    context_->codec_tag = codec_.streamTag;
    if (!tolerant) {
      context_->err_recognition = AV_EF_EXPLODE | AV_EF_CAREFUL | AV_EF_BITSTREAM;
      // Concealment left on where the caller counts it as an error: a
      // picture larger than its slices cover is concealed, never clean.
      if (!wholePicture_) context_->error_concealment = 0;
    }
    context_->thread_count = 1;
    // A tolerant decode may leave parts of its picture as the decoder
    // found them, which must not be what an earlier decode left there.
    if (!tolerant) frames_.serve(context_);
    const bool counted = countsLines(tolerant);
    if (counted) {
      context_->draw_horiz_band = &noteDecodedBand;
      // Each row as it is decoded, not held back for display order.
      context_->slice_flags |= SLICE_FLAG_CODED_ORDER;
    }

    decoding_ = true;
    status = ICERR_ERROR;
    const int opened = av_.openContext(context_, decoder_, nullptr);
    if (opened < 0) {
      if (opened == AVERROR(ENOMEM)) noteMemoryShortage();
      status = ICERR_INTERNAL;
    } else {
      // Single-threaded, so that every message of the decode is logged on
      // this thread; the context is freed right after, whatever state an
      // ended decode left in it. A tolerant decode takes any picture, so
      // its messages do not count and it runs to its end.
      SendAndReceive call{&av_, context_, packet_, frame_, AVERROR(EINVAL)};
      decodeErrors = 0;
      decodedLines = 0;
      decodeWatched = !tolerant;
      decodeEndsAtError = codec_.decoder.endsAtFirstError;
      concealmentWatched = wholePicture_;
      const AbortableEnd end = runAbortable(&sendAndReceive, &call);
      concealmentWatched = false;
      decodeWatched = false;
      decodeEndsAtError = false;
      lines = counted ? decodedLines << lowres : 0;
      // With concealment off the H.264 decoder's error-resilience
      // bookkeeping is off too, and it then flags every picture of more than
      // one slice as not wholly decoded: in a strict decode a slice that
      // fails is logged and ends the decode, so the flag tells nothing more.
      const int errorFlags = frame_->decode_error_flags &
                             (context_->error_concealment == 0 ? ~FF_DECODE_ERROR_DECODE_SLICES : ~0);
      const bool clean = end != AbortableEnd::Aborted && decodeErrors == 0 && call.received >= 0 &&
                         errorFlags == 0 && (frame_->flags & AV_FRAME_FLAG_CORRUPT) == 0;
      if (clean || (tolerant && call.received >= 0)) status = ICERR_OK;
      if (call.received == AVERROR(ENOMEM)) {
        noteMemoryShortage();
        // Short of memory, not of a valid bitstream: it tells nothing of
        // other sizes.
        lines = UINT32_MAX;
      }
    }
    dropContext();
    return true;
  }

  // libswscale converts top-down into rows of its own, with the room it
  // needs past each row; the rows go into the caller's bottom-up picture of
  // exactly stride x height bytes one by one. A 4:2:0 picture of even height
  // is converted in strips of kStripRows, each a picture of its own, so that
  // those rows cost a fraction of the picture: pairs of rows share their
  // chroma row, so each strip comes out as the same rows of the whole.
  long convert(const AVFrame* frame, std::uint8_t* picture, int width, int height) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const bool inStrips = (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) && height % 2 == 0;
    const int stripRows = inStrips ? std::min(kStripRows, height) : height;
    if (!converted_.resize(width, stripRows)) {
      noteMemoryShortage();
      return ICERR_MEMORY;
    }
    const std::size_t stride = bgrRowStride(static_cast<std::uint32_t>(width));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBgrBytesPerPixel;
    for (int top = 0; top < height; top += stripRows) {
      const int rows = std::min(stripRows, height - top);
      // The last strip may be shorter, with a context of its own.
      SwsContext*& scaler = rows == stripRows ? scaler_ : lastStripScaler_;
      scaler = av_.scalerCachedContext(scaler, width, rows, format, width, rows, AV_PIX_FMT_BGR24, SWS_POINT, nullptr,
                                       nullptr, nullptr);
      if (scaler == nullptr) return ICERR_INTERNAL;
      const std::uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
      if (inStrips) {
        planes[0] += static_cast<std::ptrdiff_t>(top) * frame->linesize[0];
        planes[1] += static_cast<std::ptrdiff_t>(top / 2) * frame->linesize[1];
        planes[2] += static_cast<std::ptrdiff_t>(top / 2) * frame->linesize[2];
      }
      std::uint8_t* const rowsOut[4] = {converted_.row(0), nullptr, nullptr, nullptr};
      const int strides[4] = {converted_.stride(), 0, 0, 0};
      if (av_.scale(scaler, planes, frame->linesize, 0, rows, rowsOut, strides) != rows) return ICERR_INTERNAL;
      for (int y = 0; y < rows; ++y) {
        std::uint8_t* const target = picture + static_cast<std::size_t>(height - 1 - top - y) * stride;
        std::memcpy(target, converted_.row(y), rowBytes);
        // The row's pad bytes, so that no byte of the picture is left unset.
        std::memset(target + rowBytes, 0, stride - rowBytes);
      }
    }
    return ICERR_OK;
  }

  const AvLibrary& av_;
  const LavcCodec codec_;
  const AVCodec* decoder_;
  FrameMemory frames_{av_};  // for strict decodes; outlives every frame
  AVPacket* packet_ = av_.packetAlloc();  // the payload last given, padded
  bool payloadStatesSize_ = false;

  // Outcome of the last decode of the held payload.
  bool decoded_ = false;
  long status_ = ICERR_ERROR;
  int decodedAtWidth_ = 0;
  int decodedAtHeight_ = 0;
  bool decodedTolerant_ = false;
  bool wholePicture_ = false;  // the decode counts concealment as an error
  std::uint32_t rejectedFrom_ = 0;  // of a rejection, see decodeAt
  std::uint32_t lastRejectedFrom_ = 0;  // of the last decompress
  AVFrame* frame_ = av_.frameAlloc();  // the picture, when status_ is ICERR_OK

  AVCodecContext* context_ = nullptr;  // only while a decode runs
  bool decoding_ = false;
  // A run of frames (runFrame): its own context, packet and pictures.
  AVCodecContext* runContext_ = nullptr;
  AVPacket* runPacket_ = av_.packetAlloc();
  AVFrame* runFrame_ = av_.frameAlloc();    // the latest picture, when runPictured_
  AVFrame* spareFrame_ = av_.frameAlloc();  // the next one, received into
  std::uint32_t runWidth_ = 0, runHeight_ = 0;  // of its pictures
  bool runPictured_ = false;
  bool runDrained_ = false;   // no more frames can be given
  bool runDecoding_ = false;  // a call is in the run's decoder
  RunTally runTally_;          // its counts and digest, no planes
  std::uint32_t runOptions_ = 0;  // for the runs begun from now on
  SwsContext* scaler_ = nullptr;  // kept while the picture size stays
  SwsContext* lastStripScaler_ = nullptr;  // for a shorter last strip
  ScalerRows converted_;                   // converted rows, top-down
};

}  // namespace

DecompressorEntry lavcDecompressorEntry(const CodecInfo& row) {
  // Nothing is loaded here: the libraries come in when a decompressor opens.
  const LavcCodec codec{row.code, row.previewCode, row.decoder, row.syntax};
  DecompressorEntry entry;
  // The decoder tells its own texts once its library is loaded; until then,
  // or when the library lacks it, the name the row gives stands.
  entry.name = widen(codec.decoder.name);
  entry.describe = [codec](std::wstring& name, std::wstring& description) {
    const AvLibrary* av = avLibrary();
    const AVCodec* decoder = av != nullptr ? av->findDecoderByName(codec.decoder.name) : nullptr;
    if (decoder == nullptr) return;
    name = widen(decoder->name);
    description = widen(decoder->long_name);
  };
  entry.driver = widen(avcodecLibraryName());
  entry.repeatable = true;
  entry.open = [codec]() -> std::unique_ptr<Decompressor> {
    const AvLibrary* av = avLibrary();
    if (av == nullptr) return nullptr;
    routeLibraryLog(*av);
    const AVCodec* decoder = av->findDecoderByName(codec.decoder.name);
    if (decoder == nullptr) return nullptr;
    auto decompressor = std::make_unique<LavcDecompressor>(*av, codec, decoder);
    if (!decompressor->ready()) {
      noteMemoryShortage();
      return nullptr;
    }
    return decompressor;
  };
  return entry;
}

void routeLibraryLog(const AvLibrary& av) {
  static const bool logging = (av.logSetCallback(&logToCodecOutput), true);
  (void)logging;
}

std::vector<std::pair<fourcc, DecompressorEntry>> lavcDecompressorEntries() {
  std::vector<std::pair<fourcc, DecompressorEntry>> entries;
  for (const CodecInfo& row : kCodecTable) entries.emplace_back(row.code, lavcDecompressorEntry(row));
  return entries;
}
