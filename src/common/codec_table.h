// SPDX-License-Identifier: GPL-2.0-or-later
// The codecs a preview can be made for: one row per codec with everything
// that depends on it. Run setup, the chunk scanner, resolution detection,
// the default decompressors and the fuzz targets all read this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fourcc.h"
#include "common/keyframe_rule.h"
#include "common/stream_syntax.h"

// How a picture size that neither the header nor the switches give is found.
enum class SizeMethod {
  None,          // it is not: the user gives it with -h and -v
  TrialGrid,     // trial decodes over a grid of candidate sizes
  StreamHeader,  // stated by the keyframe (the row's syntax), confirmed by one decode
};

// Whether a payload states its own picture size, which its decoder then
// obeys whatever size it is asked to decode at.
using StatesSizeTest = bool (*)(const std::uint8_t* payload, std::size_t length);

// MPEG-4 Visual: a video object layer header ahead of the first picture
// (source/mpeg4_vol_header.cpp).
bool mpeg4HeadersStateSize(const std::uint8_t* payload, std::size_t length);

// The height in picture lines of a keyframe's first slice, for a picture
// `pictureHeight` lines high (at most that); 0 when the payload gives none.
using FirstSliceLinesTest = std::uint32_t (*)(const std::uint8_t* payload, std::size_t length,
                                              std::uint32_t pictureHeight);

// MS MPEG-4 v3: the slice code of the picture header
// (source/msmpeg4_picture_header.cpp).
std::uint32_t msmpeg4FirstSliceLines(const std::uint8_t* payload, std::size_t length, std::uint32_t pictureHeight);

// The decoder behind a codec, as the platform layer finds it.
struct CodecDecoder {
  const char* name;  // the decoder's name in libavcodec
  // Whether a strict decode at a reduced resolution (lowres) parses the
  // bitstream as the full one does, and so fails or passes with it: true
  // for the MS MPEG-4 decoders, whose keyframes (intra only) differ between
  // the two in the inverse transform and the picture's size alone.
  bool parsesAlikeAtLowres = false;
  // Null: the payload states its size where the row's syntax reads one, if
  // the row has a syntax.
  StatesSizeTest statesSize = nullptr;
  // Where the decoder decodes the macroblock rows of a keyframe's first
  // slice alike at every height whose first slice holds them (the MS MPEG-4
  // v3 decoder: an intra row's bitstream and predictions depend on the
  // width and the rows above it alone), the height of that slice; a strict
  // decode that fails inside it fails at every greater height as well.
  // Null where nothing of the kind is known.
  FirstSliceLinesTest firstSliceLines = nullptr;
  // Whether a strict decode is ended at the first error the decoder logs,
  // by a jump out of its log callback: for decoders whose size search
  // makes many decodes that fail (the MS MPEG-4 ones) and that hold nothing
  // of their own outside the context at that point. The H.264 decoder does
  // (a parameter set being read), which such a jump would leak.
  bool endsAtFirstError = false;
};

constexpr std::size_t kMaxHeaderCodes = 8;

struct CodecInfo {
  fourcc code;               // the -c value, matched exactly
  fourcc previewCode;        // handler and compression written to the preview
  const char* announcement;  // the run setup line
  const KeyframeRule* keyframeRule;  // how its video chunks are judged keyframes
  SizeMethod sizeMethod;
  bool judgesFlatness;       // trial decodes also reject too flat pictures
  CodecDecoder decoder;
  // Video compression codes of an AVI header that name this codec, upper
  // case and compared without regard to case; 0 fills unused places.
  fourcc headerCodes[kMaxHeaderCodes];
  // What the bitstream states about itself; null when the row reads nothing
  // from it beyond the keyframe rule.
  const StreamSyntax* syntax;
  // "##db" chunks are judged by the first-byte rule rather than the row's
  // own: the behaviour of the first four codecs. Every other codec judges
  // them by its own rule.
  bool uncompressedByFirstByte = false;
  // Further names -c takes for this codec, beside its own and its header
  // codes (any case), blank-separated; null when there are none.
  const char* otherNames = nullptr;
  // The payload may hold long runs of zero bytes by itself (the entropy
  // data of a flat JPEG picture), so that such a run tells no damage.
  bool holdsZeroRuns = false;
};

// The codecs by their -c names.
constexpr fourcc kCodecDiv3 = makeFourcc("div3");
constexpr fourcc kCodecDiv4 = makeFourcc("div4");
constexpr fourcc kCodecMp42 = makeFourcc("mp42");
constexpr fourcc kCodecDivx = makeFourcc("divx");
constexpr fourcc kCodecXvid = makeFourcc("xvid");
constexpr fourcc kCodecH264 = makeFourcc("h264");
constexpr fourcc kCodecMjpg = makeFourcc("mjpg");

inline constexpr CodecInfo kCodecTable[] = {
    {kCodecDiv3, kCodecDiv3, "Using div3 codec (DivX3 Low Motion).\n", &kMsMpeg4PictureRule,
     SizeMethod::TrialGrid, false, {"msmpeg4", true, nullptr, &msmpeg4FirstSliceLines, true},
     {makeFourcc("DIV3"), makeFourcc("MP43"), makeFourcc("DIV5"), makeFourcc("DIV6"), makeFourcc("MPG3"),
      makeFourcc("AP41")},
     nullptr, true},
    {kCodecDiv4, kCodecDiv4, "Using div4 codec (DivX3 Fast Motion).\n", &kMsMpeg4PictureRule, SizeMethod::TrialGrid,
     false, {"msmpeg4", true, nullptr, &msmpeg4FirstSliceLines, true}, {makeFourcc("DIV4")}, nullptr, true},
    {kCodecMp42, kCodecMp42, "Using mp42 codec (Microsoft MPEG4 v2).\n", &kMsMpeg4PictureRule, SizeMethod::TrialGrid,
     false, {"msmpeg4v2", true, nullptr, nullptr, true}, {makeFourcc("MP42")}, nullptr, true},
    {kCodecDivx, kCodecDivx, "Using divx codec (DivX4 Final).\n", &kMpeg4StartCodeRule,
     SizeMethod::TrialGrid, true, {"mpeg4", false, &mpeg4HeadersStateSize}, {}, &kMpeg4TimingSyntax, true},
    {kCodecXvid, makeFourcc("XVID"), "Using xvid codec (MPEG-4 ASP: Xvid, DivX 5 and later).\n",
     &kMpeg4HeadersRule, SizeMethod::StreamHeader, false, {"mpeg4", false, &mpeg4HeadersStateSize},
     // DIVX-tagged files from current writers open their keyframes with a
     // visual object sequence, which only this row's rule covers.
     {makeFourcc("XVID"), makeFourcc("DX50"), makeFourcc("FMP4"), makeFourcc("DIVX"), makeFourcc("MP4S"),
      makeFourcc("M4S2"), makeFourcc("XVIX"), makeFourcc("3IV2")},
     &kMpeg4Syntax, false, "mpeg4 mp4v"},
    {kCodecH264, makeFourcc("H264"), "Using h264 codec (H.264 / AVC).\n", &kH264SlicesRule,
     SizeMethod::StreamHeader, false, {"h264"},
     {makeFourcc("H264"), makeFourcc("X264"), makeFourcc("AVC1"), makeFourcc("DAVC"), makeFourcc("VSSH")},
     &kH264Syntax},
    {kCodecMjpg, makeFourcc("MJPG"), "Using mjpg codec (Motion JPEG).\n", &kJpegImageRule,
     SizeMethod::StreamHeader, false, {"mjpeg"},
     {makeFourcc("MJPG"), makeFourcc("AVRN"), makeFourcc("DMB1"), makeFourcc("JPEG")}, &kJpegSyntax, false, nullptr,
     true},
};

// The row of a -c value (exact, case-sensitive), or nullptr.
const CodecInfo* findCodec(fourcc code);
// The row a name that users see stands for: a row's own code exactly, else
// any case of a header code, a row's code or one of its other names
// ("XVID", "Div3", "mpeg4"); nullptr when none is.
const CodecInfo* findCodecByName(const char* name);
// The names findCodecByName knows, for a refusal: each row's code and its
// other names, then the header codes.
std::string knownCodecNames();
// The row whose preview code is `code` (exact), or nullptr.
const CodecInfo* findCodecByPreviewCode(fourcc code);
// The row whose header codes hold `compression` in any case, or nullptr.
const CodecInfo* codecForHeaderCode(fourcc compression);
// The fourcc a preview of `code` carries: the row's preview code, or `code`
// itself when it has no row.
fourcc previewCodeOf(fourcc code);
