// SPDX-License-Identifier: GPL-2.0-or-later
// The CodecIDs of Matroska tracks, one row each: the codec of the table or
// the audio format a preview carries them as, where their configuration
// comes from, or why they cannot be previewed.
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/audio_format.h"
#include "common/codec_table.h"
#include "container/container_reader.h"

enum class MatroskaConfig {
  None,          // nothing beyond the frames
  AvcRecord,     // CodecPrivate is an AVCDecoderConfigurationRecord
  Mpeg4Headers,  // CodecPrivate holds the MPEG-4 Visual object layer headers
  BitmapInfo,    // CodecPrivate is a BITMAPINFOHEADER naming the codec by its compression code
  AacConfig,     // CodecPrivate is the AudioSpecificConfig
  FirstFrame,    // the first frame's header states the format
  PcmLittle,     // little-endian PCM: the Audio element states the layout
  XiphHeaders,   // CodecPrivate holds the codec's header packets, which nothing rebuilds
};

struct MatroskaCodecRow {
  const char* codecId;
  bool prefix;  // the CodecID only begins so ("A_AAC/MPEG4/LC")
  StreamKind kind;
  fourcc codec;            // video: the row of the codec table; null otherwise
  std::uint16_t formatTag; // audio: the format a preview carries; 0 otherwise
  MatroskaConfig config;
  const char* name;        // for messages
  // libavcodec's name of the codec, for a Matroska preview; null when none
  // is written of it.
  const char* muxName;
  // Why it cannot be previewed; null when it can.
  const char* refusal;
  // A Matroska preview's video: the code its contact sheet's decoder is
  // installed under, and libavcodec's decoder of it.
  fourcc sheetCode = kCodecNull;
  const char* sheetDecoder = nullptr;
  // Its frame headers name the reference slots each frame reads and
  // refreshes (VP9), which tells what a loss spoils.
  bool referenceSlots = false;

  // A Matroska preview alone carries it (no AVI row has it).
  bool matroskaOnly() const { return codec == kCodecNull && formatTag == 0 && muxName != nullptr; }
};

inline constexpr MatroskaCodecRow kMatroskaCodecs[] = {
    {"V_MPEG4/ISO/AVC", false, StreamKind::Video, kCodecH264, 0, MatroskaConfig::AvcRecord, "H.264", "h264", nullptr},
    {"V_MPEG4/ISO/ASP", false, StreamKind::Video, kCodecXvid, 0, MatroskaConfig::Mpeg4Headers, "MPEG-4 Visual",
     "mpeg4", nullptr},
    {"V_MPEG4/ISO/SP", false, StreamKind::Video, kCodecXvid, 0, MatroskaConfig::Mpeg4Headers, "MPEG-4 Visual",
     "mpeg4", nullptr},
    {"V_MJPEG", false, StreamKind::Video, kCodecMjpg, 0, MatroskaConfig::None, "Motion JPEG", "mjpeg", nullptr},
    {"V_MS/VFW/FOURCC", false, StreamKind::Video, kCodecNull, 0, MatroskaConfig::BitmapInfo, "VfW", nullptr, nullptr},
    {"V_MPEGH/ISO/HEVC", false, StreamKind::Video, kCodecNull, 0, MatroskaConfig::None, "HEVC (H.265)",
     nullptr, "the AVI preview has no decoder path for it"},
    {"V_VP8", false, StreamKind::Video, kCodecNull, 0, MatroskaConfig::None, "VP8", "vp8", nullptr,
     makeFourcc("vp08"), "vp8"},
    {"V_VP9", false, StreamKind::Video, kCodecNull, 0, MatroskaConfig::None, "VP9", "vp9", nullptr,
     makeFourcc("vp09"), "vp9", true},
    {"V_AV1", false, StreamKind::Video, kCodecNull, 0, MatroskaConfig::None, "AV1", "av1", nullptr,
     makeFourcc("av01"), "libdav1d"},
    {"A_AC3", false, StreamKind::Audio, kCodecNull, kWaveFormatAc3, MatroskaConfig::FirstFrame, "AC-3", "ac3", nullptr},
    {"A_MPEG/L3", false, StreamKind::Audio, kCodecNull, kWaveFormatMpegLayer3, MatroskaConfig::FirstFrame, "MP3",
     "mp3", nullptr},
    {"A_MPEG/L2", false, StreamKind::Audio, kCodecNull, kWaveFormatMpeg, MatroskaConfig::FirstFrame, "MP2", "mp2", nullptr},
    {"A_AAC", true, StreamKind::Audio, kCodecNull, kWaveFormatAac, MatroskaConfig::AacConfig, "AAC", "aac", nullptr},
    {"A_PCM/INT/LIT", false, StreamKind::Audio, kCodecNull, kWaveFormatPcm, MatroskaConfig::PcmLittle, "PCM",
     "pcm_s16le", nullptr},
    {"A_OPUS", false, StreamKind::Audio, kCodecNull, 0, MatroskaConfig::None, "Opus", "opus", nullptr},
    {"A_VORBIS", false, StreamKind::Audio, kCodecNull, 0, MatroskaConfig::XiphHeaders, "Vorbis", "vorbis", nullptr},
};

inline const MatroskaCodecRow* findMatroskaCodec(const std::string& codecId) {
  for (const MatroskaCodecRow& row : kMatroskaCodecs) {
    const std::size_t length = std::strlen(row.codecId);
    if (row.prefix ? codecId.compare(0, length, row.codecId) == 0 : codecId == row.codecId) return &row;
  }
  return nullptr;
}
