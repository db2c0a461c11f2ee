// SPDX-License-Identifier: GPL-2.0-or-later
// A Matroska or WebM preview written through libavformat's Matroska muxer,
// for the codecs an AVI cannot carry well (VP8, VP9, AV1, Opus, Vorbis).
// The muxer writes through an I/O context on the preview's descriptor, so
// that the preview is committed as the AVI one is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AvFormatLibrary;

struct MuxedStream {
  const char* codecName = nullptr;  // libavcodec's name: "vp9", "opus", "aac", ...
  bool video = false;
  std::uint32_t width = 0, height = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  // The codec's private data as the source's track entry held it.
  std::vector<std::uint8_t> extradata;
  // Samples the decoder drops at the start (Opus's pre-skip), stated as the
  // track's CodecDelay.
  std::int64_t initialPadding = 0;
};

class MatroskaMuxWriter {
 public:
  // `webm`: the WebM subset (VP8/VP9/AV1 with Opus/Vorbis), else Matroska.
  MatroskaMuxWriter(int descriptor, bool webm);
  ~MatroskaMuxWriter();
  MatroskaMuxWriter(const MatroskaMuxWriter&) = delete;
  MatroskaMuxWriter& operator=(const MatroskaMuxWriter&) = delete;

  // The stream's index, or -1 (failure() says why).
  int addStream(const MuxedStream& stream);
  bool writeHeader();
  // A frame shown or played at `timeMs` milliseconds from the preview's start.
  bool writeFrame(int stream, const std::uint8_t* bytes, std::size_t size, std::int64_t timeMs, bool keyframe);
  bool finish();
  const std::string& failure() const { return failure_; }

 private:
  bool fail(const char* step, int error);

  int descriptor_;
  const AvFormatLibrary* av_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  std::string failure_;
  bool headerWritten_ = false;
};
