// SPDX-License-Identifier: GPL-2.0-or-later
// libavformat, for the Matroska previews its muxer writes, loaded on first
// use as the decoders' libraries are: most runs write AVI previews and never
// need it. It sits with the writer, not in the codec layer, because only
// the writer uses it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

struct AvFormatLibrary {
  decltype(&::avformat_alloc_output_context2) allocOutputContext;
  decltype(&::avformat_free_context) freeContext;
  decltype(&::avformat_new_stream) newStream;
  decltype(&::avformat_write_header) writeHeader;
  decltype(&::av_interleaved_write_frame) writeFrame;
  decltype(&::av_write_trailer) writeTrailer;
  decltype(&::avio_alloc_context) allocIo;
  decltype(&::avio_context_free) freeIo;
  decltype(&::avio_flush) flushIo;
  decltype(&::avcodec_descriptor_get_by_name) codecByName;
  decltype(&::av_packet_alloc) packetAlloc;
  decltype(&::av_packet_free) packetFree;
  decltype(&::av_new_packet) newPacket;
  decltype(&::av_malloc) malloc;
  decltype(&::av_mallocz) mallocz;
  decltype(&::av_free) free;
  decltype(&::av_strerror) errorText;
  decltype(&::av_channel_layout_default) defaultChannelLayout;
  decltype(&::av_rescale_q) rescale;
};

// Loads the libraries once; nullptr when they cannot be loaded.
const AvFormatLibrary* avFormatLibrary();
