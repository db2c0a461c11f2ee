// SPDX-License-Identifier: GPL-2.0-or-later
// A small installable-compression-manager layer: decompressors are installed
// under a compressor type and a fourcc, opened by those two codes, asked
// whether they take a pair of bitmap formats and asked to decode one frame.
// The default decompressors (MS MPEG-4 v2/v3 and MPEG-4 part 2) are backed by
// libavcodec; tests install scripted ones of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/fourcc.h"

// Describes a bitmap: the compressed frame handed to a decompressor, or the
// picture it is to produce. A positive height means rows stored bottom-up.
struct BITMAPINFOHEADER {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is a 40-byte record");

constexpr std::uint32_t BI_RGB = 0;

constexpr fourcc ICTYPE_VIDEO = makeFourcc("VIDC");
constexpr std::uint32_t ICMODE_DECOMPRESS = 2;

// ICDecompress flag: decode as a player would, concealing damage, and take
// any picture that comes out. Without it a frame is judged strictly.
constexpr std::uint32_t ICDECOMPRESS_TOLERANT = 0x00010000;
// ICDecompress flag for a strict decode: a picture the decoder had to
// conceal in part (macroblocks no slice covered) is not clean either.
constexpr std::uint32_t ICDECOMPRESS_WHOLE_PICTURE = 0x00020000;

constexpr std::uint32_t ICM_DECOMPRESS_QUERY = 0x400B;
constexpr std::uint32_t ICM_DECOMPRESS_BEGIN = 0x400C;
constexpr std::uint32_t ICM_DECOMPRESS_END = 0x400E;

// Results of the calls: 0 is success, every failure is negative.
constexpr long ICERR_OK = 0;
constexpr long ICERR_UNSUPPORTED = -1;
constexpr long ICERR_BADFORMAT = -2;
constexpr long ICERR_MEMORY = -3;
constexpr long ICERR_INTERNAL = -4;
constexpr long ICERR_BADPARAM = -6;
constexpr long ICERR_BADHANDLE = -8;
constexpr long ICERR_ERROR = -100;
constexpr long ICERR_BADIMAGESIZE = -201;

// What ICInfo tells about an installed decompressor. The texts are wide
// strings (print them with "%S").
struct ICINFO {
  std::uint32_t dwSize;
  fourcc fccType;
  fourcc fccHandler;
  std::uint32_t dwFlags;
  std::uint32_t dwVersion;
  std::uint32_t dwVersionICM;
  wchar_t szName[16];
  wchar_t szDescription[128];
  wchar_t szDriver[128];  // the file that holds the decoder
};

// ICINFO dwFlags: the decompressor's answers depend only on the payload and
// the formats, and instances opened separately may decode at the same time
// on different threads, each printing through printCodecText.
constexpr std::uint32_t kDecompressorRepeatable = 0x00010000;

// A run's account of its frames (Decompressor::runTally): the messages that
// mark a damaged decode (error-level ones, and concealment of what no slice
// covered), the pictures given out and a digest of them in output order, and
// the planes of the latest one (8-bit 4:2:0, rows without padding).
struct RunTally {
  std::uint32_t errors = 0;
  std::uint32_t pictures = 0;
  std::uint64_t digest = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> luma, cb, cr;  // cb and cr at half the size, rounded up
};

// A run option: pictures reconstructed without the codec's in-loop filter
// (H.264 deblocking), as its transform blocks came out. Only for reading
// an intra picture's own evidence: later pictures of such a run refer to
// unfiltered pictures, unlike their encoder's.
constexpr std::uint32_t kRunWithoutLoopFilter = 0x1;

// One open decompressor. Each operation returns an ICERR code.
class Decompressor {
 public:
  virtual ~Decompressor() = default;
  // Whether the decompressor can turn `in` into `out`.
  virtual long query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) = 0;
  // Prepares for decoding frames of these formats.
  virtual long begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) = 0;
  // Decodes the in->biSizeImage bytes at `data` into `picture`, laid out as
  // `out` describes. ICERR_OK only when a whole picture came out as described.
  virtual long decompress(std::uint32_t flags, const BITMAPINFOHEADER* in, const void* data,
                          const BITMAPINFOHEADER* out, void* picture) = 0;
  virtual long end() = 0;
  // Whether the payload states its own picture size, which the decompressor
  // then obeys whatever size the formats give.
  virtual bool statesSize(const BITMAPINFOHEADER* in, const void* data) {
    (void)in;
    (void)data;
    return false;
  }
  // After a decompress that rejected its size: a height from which every
  // height at the same width is rejected as well, because the decode failed
  // in rows of the picture that all of them decode alike; 0 when the
  // rejection stands for its own size alone.
  virtual std::uint32_t rejectedFromHeight() { return 0; }
  // Decoding a run of frames as a player does, concealing damage: with
  // `first` the in->biSizeImage bytes at `data` begin a new run at a
  // keyframe, else they are the next frame of the run, decoded from the
  // pictures before it. ICERR_OK when the frame was taken.
  // ICERR_UNSUPPORTED from decompressors that decode single frames only.
  // A run may be decoded at a fraction of the size, where the decoder can,
  // as long as its pictures stay `leastWidth` wide (0: the full size).
  virtual long runFrame(bool first, const BITMAPINFOHEADER* in, const void* data, std::uint32_t leastWidth) {
    (void)first;
    (void)in;
    (void)data;
    (void)leastWidth;
    return ICERR_UNSUPPORTED;
  }
  // The size of the run's pictures; false when they come at the size the
  // run began with.
  virtual bool runPictureSize(std::uint32_t& width, std::uint32_t& height) {
    (void)width;
    (void)height;
    return false;
  }
  // The latest picture of the run, laid out as `out` describes; ICERR_OK
  // only when a whole picture of that size came out.
  virtual long runPicture(const BITMAPINFOHEADER* out, void* picture) {
    (void)out;
    (void)picture;
    return ICERR_UNSUPPORTED;
  }
  // How the runs begun from now on decode (kRunWithoutLoopFilter); ignored
  // by decompressors without such a choice.
  virtual void runOptions(std::uint32_t options) { (void)options; }
  // What the run's decoder told of its frames so far (see RunTally); with
  // `finish`, once it gave up every picture it held back, after which the
  // run takes no more frames. ICERR_UNSUPPORTED from decompressors that do
  // not tell.
  virtual long runTally(RunTally& tally, bool finish) {
    (void)tally;
    (void)finish;
    return ICERR_UNSUPPORTED;
  }
};

// How an installed decompressor is described and opened. `open` may return
// null, and ICOpen then fails.
struct DecompressorEntry {
  std::wstring name;
  std::wstring description;
  // When set, ICInfo has it tell the name and the description afresh, for
  // decompressors that know them only once they are loaded; it leaves
  // either as it is when it cannot tell.
  std::function<void(std::wstring& name, std::wstring& description)> describe;
  std::wstring driver;
  std::function<std::unique_ptr<Decompressor>()> open;
  bool repeatable = false;  // see kDecompressorRepeatable
};

// Installs `entry` under (type, handler), replacing what was there.
void installDecompressor(fourcc type, fourcc handler, DecompressorEntry entry);
// Removes the decompressor under (type, handler); false when there was none.
bool removeDecompressor(fourcc type, fourcc handler);
// The entry installed under (type, handler), or null. Valid until the next
// install or removal.
const DecompressorEntry* findDecompressor(fourcc type, fourcc handler);

struct IcInstance;
using HIC = IcInstance*;

// Opens the decompressor installed for (type, handler); null when there is
// none, it refuses to open, or `mode` is not ICMODE_DECOMPRESS.
HIC ICOpen(fourcc type, fourcc handler, std::uint32_t mode);
// Fills `info` for the decompressor installed for (type, handler); false
// (and `info` untouched) when there is none.
bool ICInfo(fourcc type, fourcc handler, ICINFO* info);
// ICM_DECOMPRESS_QUERY and ICM_DECOMPRESS_BEGIN take the addresses of the
// input and output formats; ICM_DECOMPRESS_END takes none.
long ICSendMessage(HIC handle, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
long ICDecompress(HIC handle, std::uint32_t flags, BITMAPINFOHEADER* inFormat, const void* data,
                  BITMAPINFOHEADER* outFormat, void* out);
// Whether the in->biSizeImage bytes at `data` state their own picture size
// (false for decompressors that do not tell).
bool ICDecompressStatesSize(HIC handle, const BITMAPINFOHEADER* inFormat, const void* data);
// After an ICDecompress that rejected its size, the least height from which
// every height at that width is rejected too; 0 when the decompressor does
// not tell.
std::uint32_t ICDecompressRejectedFrom(HIC handle);
// A run of frames (Decompressor::runFrame and runPicture).
long ICDecompressRun(HIC handle, bool first, const BITMAPINFOHEADER* inFormat, const void* data,
                     std::uint32_t leastWidth);
bool ICDecompressRunSize(HIC handle, std::uint32_t& width, std::uint32_t& height);
long ICDecompressRunPicture(HIC handle, const BITMAPINFOHEADER* outFormat, void* out);
long ICDecompressRunTally(HIC handle, RunTally& tally, bool finish);
void ICDecompressRunOptions(HIC handle, std::uint32_t options);
long ICClose(HIC handle);
