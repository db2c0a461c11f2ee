// SPDX-License-Identifier: GPL-2.0-or-later
// The FFmpeg libraries behind the default decompressors, loaded on first
// use. libavcodec brings close to a hundred shared libraries with it; loading
// them at start-up would cost every run, also the many that never decode.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// The public calls the decompressors and the image helpers make, resolved
// from the loaded libraries.
struct AvLibrary {
  decltype(&::avcodec_find_decoder_by_name) findDecoderByName;
  decltype(&::avcodec_alloc_context3) allocContext;
  decltype(&::avcodec_free_context) freeContext;
  decltype(&::avcodec_open2) openContext;
  decltype(&::avcodec_send_packet) sendPacket;
  decltype(&::avcodec_receive_frame) receiveFrame;
  decltype(&::avcodec_find_encoder) findEncoder;
  decltype(&::avcodec_send_frame) sendFrame;
  decltype(&::avcodec_receive_packet) receivePacket;
  decltype(&::av_packet_alloc) packetAlloc;
  decltype(&::av_packet_free) packetFree;
  decltype(&::av_packet_unref) packetUnref;
  decltype(&::av_new_packet) newPacket;
  decltype(&::av_frame_alloc) frameAlloc;
  decltype(&::av_frame_free) frameFree;
  decltype(&::av_frame_unref) frameUnref;
  decltype(&::av_mallocz) mallocz;
  decltype(&::avcodec_align_dimensions2) alignDimensions;
  decltype(&::avcodec_default_get_buffer2) defaultGetBuffer;
  decltype(&::av_image_fill_linesizes) fillLinesizes;
  decltype(&::av_image_fill_plane_sizes) fillPlaneSizes;
  decltype(&::av_buffer_create) bufferCreate;
  decltype(&::av_pix_fmt_desc_get) pixelFormat;
  decltype(&::av_log_set_callback) logSetCallback;
  decltype(&::av_log_get_level) logGetLevel;
  decltype(&::av_log_format_line2) logFormatLine;
  decltype(&::sws_getCachedContext) scalerCachedContext;
  decltype(&::sws_scale) scale;
  decltype(&::sws_freeContext) scalerFree;
};

// The file name of the libavcodec that the decompressors load.
const char* avcodecLibraryName();

// The version of that libavcodec as its own avcodec_version() reports it
// (major << 16 | minor << 8 | micro), or 0 when it cannot be loaded.
unsigned loadedAvcodecVersion();

// Loads the libraries once; nullptr when they cannot be loaded.
const AvLibrary* avLibrary();

// Why avLibrary() could not load them: the system's cause as the loader
// names it ("Too many open files"), or "out of memory" where the loader
// could not map a library; empty while they are loaded or not yet tried.
std::string avLibraryFailure();
