// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/matroska_mux_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "writer/av_format_library.h"

namespace {

constexpr int kIoBufferSize = 1 << 16;
constexpr AVRational kMillisecond = {1, 1000};

// Libavformat calls this with the address of `descriptor_` as `opaque`. A write may take only part
// of the bytes: if 40000 of 65536 go out, the next round starts at `bytes + 40000` with 25536
// left. The muxer gets back the full size or a negative AVERROR, never a partial count.
int writeBytes(void* opaque, std::uint8_t* bytes, int size) {
  const int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(errno != 0 ? errno : EIO);
    done += static_cast<int>(n);
  }
  return done;
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence == AVSEEK_SIZE) {
    // AVSEEK_SIZE asks for the file's size and must not move it, so the position is noted first
    // and put back after the seek to the end.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return end;
  }
  // AVSEEK_FORCE is libavformat's own bit within `whence`; lseek knows only the plain SEEK_
  // values, so it is masked out.
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

// Throws nothing of its own on failure: the reason is kept in `failure_`, and each later step then
// returns false or -1. The calls go in the order addStream for each track, writeHeader,
// writeFrame, finish.
MatroskaMuxWriter::MatroskaMuxWriter(int descriptor, bool webm) : descriptor_(descriptor), av_(avFormatLibrary()) {
  if (av_ == nullptr) {
    failure_ = "libavformat, which writes Matroska files, could not be loaded";
    return;
  }
  const int made = av_->allocOutputContext(&format_, nullptr, webm ? "webm" : "matroska", nullptr);
  if (made < 0 || format_ == nullptr) {
    fail("opening the muxer", made);
    return;
  }
  auto* buffer = static_cast<std::uint8_t*>(av_->malloc(kIoBufferSize));
  // The I/O context keeps the address of `descriptor_`, so this object must stay where it is while
  // the context lives.
  io_ = buffer != nullptr ? av_->allocIo(buffer, kIoBufferSize, 1, &descriptor_, nullptr, writeBytes, seekTo)
                          : nullptr;
  if (io_ == nullptr) {
    // Without a context nothing else owns the buffer, so it is freed here.
    av_->free(buffer);
    fail("opening the muxer", AVERROR(ENOMEM));
    return;
  }
  io_->seekable = AVIO_SEEKABLE_NORMAL;
  format_->pb = io_;
  // Tells libavformat that `pb` is the caller's and is not its own to close.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

// The descriptor itself is left open for its owner.
MatroskaMuxWriter::~MatroskaMuxWriter() {
  if (av_ == nullptr) return;
  if (format_ != nullptr) av_->freeContext(format_);
  if (io_ != nullptr) {
    // Freed through the context and not through the pointer first allocated, since libavformat may
    // have put another buffer in its place.
    av_->free(io_->buffer);
    io_->buffer = nullptr;
    av_->freeIo(&io_);
  }
}

bool MatroskaMuxWriter::fail(const char* step, int error) {
  // The first failure is kept, as later ones tend to follow from it.
  if (!failure_.empty()) return false;
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  if (av_ == nullptr || av_->errorText(error, text, sizeof text) < 0) snprintf(text, sizeof text, "error %d", error);
  failure_ = std::string(step) + ": " + text;
  return false;
}

int MatroskaMuxWriter::addStream(const MuxedStream& stream) {
  if (!failure_.empty()) return -1;
  const AVCodecDescriptor* codec = av_->codecByName(stream.codecName);
  AVStream* made = codec != nullptr ? av_->newStream(format_, nullptr) : nullptr;
  if (made == nullptr) {
    fail("adding a stream", AVERROR(EINVAL));
    return -1;
  }
  AVCodecParameters* p = made->codecpar;
  p->codec_type = stream.video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  p->codec_id = codec->id;
  if (stream.video) {
    p->width = static_cast<int>(stream.width);
    p->height = static_cast<int>(stream.height);
  } else {
    p->sample_rate = static_cast<int>(stream.sampleRate);
    av_->defaultChannelLayout(&p->ch_layout, stream.channels);
    p->initial_padding = static_cast<int>(stream.initialPadding);
  }
  if (!stream.extradata.empty()) {
    // Comes from libavformat's allocator because the stream's parameters free it. The zeroed
    // padding after the data is there for parsers that read past the end.
    p->extradata = static_cast<std::uint8_t*>(av_->mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (p->extradata == nullptr) {
      fail("adding a stream", AVERROR(ENOMEM));
      return -1;
    }
    std::memcpy(p->extradata, stream.extradata.data(), stream.extradata.size());
    p->extradata_size = static_cast<int>(stream.extradata.size());
  }
  made->time_base = kMillisecond;
  return made->index;
}

bool MatroskaMuxWriter::writeHeader() {
  if (!failure_.empty()) return false;
  const int written = av_->writeHeader(format_, nullptr);
  if (written < 0) return fail("writing the header", written);
  headerWritten_ = true;
  return true;
}

bool MatroskaMuxWriter::writeFrame(int stream, const std::uint8_t* bytes, std::size_t size, std::int64_t timeMs,
                                   bool keyframe) {
  // A call before writeHeader is refused without setting `failure_`.
  if (!failure_.empty() || !headerWritten_) return false;
  AVPacket* packet = av_->packetAlloc();
  if (packet == nullptr || av_->newPacket(packet, static_cast<int>(size)) < 0) {
    av_->packetFree(&packet);
    return fail("writing a frame", AVERROR(ENOMEM));
  }
  std::memcpy(packet->data, bytes, size);
  packet->stream_index = stream;
  // The muxer may change a stream's time base in writeHeader, so the time is converted to the one
  // in force now: 40 ms stays 40 at 1/1000 but would be 3600 at 1/90000. With pts equal to dts,
  // frames are taken to be shown in the order they are written.
  packet->pts = packet->dts = av_->rescale(timeMs, kMillisecond, format_->streams[stream]->time_base);
  if (keyframe) packet->flags |= AV_PKT_FLAG_KEY;
  const int written = av_->writeFrame(format_, packet);
  av_->packetFree(&packet);
  return written < 0 ? fail("writing a frame", written) : true;
}

bool MatroskaMuxWriter::finish() {
  if (!failure_.empty() || !headerWritten_) return false;
  const int ended = av_->writeTrailer(format_);
  if (ended < 0) return fail("writing the index", ended);
  av_->flushIo(io_);
  return true;
}
