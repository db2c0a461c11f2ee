// SPDX-License-Identifier: GPL-2.0-or-later
// The default decompressors, backed by libavcodec: one for every codec of the
// codec table (common/codec_table.h), by the decoder its row names ("div3"
// and "div4" MS MPEG-4 v3, "mp42" MS MPEG-4 v2, "divx" and "xvid" MPEG-4
// part 2, "h264" H.264, "mjpg" Motion JPEG).
//
// A frame is decoded as one picture at the size the formats give, with strict
// error recognition and no error concealment: ICERR_OK only when a picture of
// exactly biWidth x biHeight came out with no error detected. With
// ICDECOMPRESS_TOLERANT the decoder's own error concealment is on and any
// picture of that size counts. The picture is converted to 24-bit bottom-up
// BGR (BI_RGB, positive height, rows padded to four bytes) in the caller's
// buffer.
//
// A run of frames (runFrame) is decoded in a context of its own that lives
// from its keyframe to the next run, with error concealment on, each
// delta frame from the pictures before it.
//
// A strict decode during which libavcodec logged a message at error level or
// worse is not clean either; where the codec's row says so (the MS MPEG-4
// decoders), it is ended at that first message. The
// decoder's log lines go out through printCodecText. Decoders opened
// separately share nothing, so they may decode on different threads at once.
#pragma once

#include "platform/av_library.h"

#include <utility>
#include <vector>

#include "common/codec_table.h"
#include "platform/codec_manager.h"

// The decompressor of one row, by the libavcodec decoder the row names; it
// does not open when libavcodec has no decoder of that name.
DecompressorEntry lavcDecompressorEntry(const CodecInfo& row);
// One entry per row of the codec table, under the row's fourcc, to be
// installed under the video compressor type.
std::vector<std::pair<fourcc, DecompressorEntry>> lavcDecompressorEntries();

// Sends what the loaded libraries log to the codec output, where brackets
// catch it; done once, by every user of the libraries before its first call.
void routeLibraryLog(const AvLibrary& av);
