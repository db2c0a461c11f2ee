// SPDX-License-Identifier: GPL-2.0-or-later
// What a codec's own bitstream says about a chunk: its picture size, a
// fixed frame rate, the parameter sets a decoder needs before the
// pictures, when each picture is shown and whether others refer to it. One object per stream syntax, each defined beside its readers in
// src/source; a row of the codec table points at the one of its codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/picture_size.h"

// How a picture is coded, as far as what it may refer to: a refresh
// refers to nothing before it and nothing after it refers past it; an
// intra picture that is no refresh (an H.264 recovery point) may be
// followed in decode order by pictures shown before it that refer to
// pictures before it too.
enum class PictureCoding { Unknown, Refresh, Intra, Predicted, Bipredicted };

// What a syntax remembers of the pictures copied since a chain's start, to
// mend those that name pictures before it.
class PictureMemory {
 public:
  virtual ~PictureMemory() = default;
  // Takes in the next picture's payload, in decode order from the start
  // keyframe on. True when it needs mending, the mended payload then in
  // `mended`.
  virtual bool mend(const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& mended) = 0;
  // True once no picture can name one before the start any more, or the
  // memory cannot follow the stream: later pictures are copied as they are.
  virtual bool finished() const = 0;
};

// How a header says the chunks of a stream carry their payloads, read from
// the record a codec keeps after the bitmap format (H.264's avcC): the
// size of the length each unit carries in place of a start code, and the
// parameter sets the chunks leave out, in the form they take in a payload.
struct PayloadForm {
  std::uint8_t lengthSize = 0;  // 0: the syntax's own stream form, or judged from the bytes
  std::vector<std::uint8_t> parameterSets;
};

// The clock a stream's picture headers time their pictures by, as a header
// ahead of the pictures states it (MPEG-4's video object layer), with the
// picture size the same header states: a later header that differs in
// either starts another stream.
struct PictureClock {
  std::uint32_t resolution = 0;  // ticks per second, never 0 once read
  bool fixed = false;            // every picture lasts fixedTicks
  std::uint32_t fixedTicks = 0;
  PictureSize picture;
};

// When a picture is shown, on its stream's clock, as its header says.
struct PictureTime {
  std::uint32_t seconds = 0;  // whole seconds it moves the time base on
  std::uint32_t ticks = 0;    // ticks into the second, below the resolution
  bool newTimeBase = false;   // a header that sets the time base anew came first
  // False for a placeholder that repeats the picture before it.
  bool coded = true;
  // False when no picture refers to it (a B-picture): it is shown in its
  // place in the file, the pictures it refers to out of their order.
  bool referenced = true;
};

// Which of the pictures a chunk packs: the first decoded, or the last (in a
// chunk that packs a picture decoded ahead with the B-picture shown before
// it, the one shown in the chunk's place).
enum class PictureInChunk { First, Last };

// A picture's order count as its slice header codes it.
struct PictureOrder {
  std::uint32_t lsb = 0;      // pic_order_cnt_lsb
  std::uint32_t modulus = 0;  // MaxPicOrderCntLsb
  bool refresh = false;       // an IDR picture, whose count starts again
  bool reference = false;     // nal_ref_idc other than 0
};

struct StreamSyntax {
  // What states the picture size, for messages ("a sequence parameter set").
  const char* sizeCarrier;
  // The picture size a keyframe's payload states; false when it states none
  // or the statement does not read.
  bool (*statedSize)(const std::uint8_t* payload, std::size_t length, PictureSize& picture);
  // Frames per second that a keyframe's payload states as fixed, or 0. Null
  // when the syntax states no rate in one chunk.
  double (*statedFrameRate)(const std::uint8_t* payload, std::size_t length);
  // Parameter sets, for syntaxes whose pictures need them sent ahead (null
  // otherwise). `keepParameterSets` folds those a payload carries into
  // `kept`, in the form they take in a payload, the newest of each kind
  // replacing an older one; `lacksParameterSets` tells whether a keyframe's
  // payload needs `kept` put in front of it to decode on its own.
  void (*keepParameterSets)(const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& kept);
  bool (*lacksParameterSets)(const std::uint8_t* payload, std::size_t length);
  // How a chunk's picture is coded, judged by its first slice; null when
  // the syntax's keyframes are all refreshes.
  PictureCoding (*pictureCoding)(const std::uint8_t* payload, std::size_t length);
  // A keyframe that refreshes nothing starts a chain at `start` (its
  // payload with the parameter sets kept up to it in front): the pictures
  // from it on may still name pictures before it in their reference
  // marking, which the preview lacks and a decoder calls a fault. The
  // memory made here follows the pictures from the start keyframe on and
  // takes those names out. Null when the syntax's pictures name no others;
  // the memory is null when the start does not read.
  std::unique_ptr<PictureMemory> (*rememberFromStart)(const std::uint8_t* start, std::size_t startLength);
  // The payload form a header's record after the bitmap format states;
  // false when the record does not read. Null when the syntax keeps none.
  bool (*readFormatRecord)(const std::uint8_t* record, std::size_t length, PayloadForm& form);
  // Appends to `out` the payload in the syntax's stream form, the form the
  // hooks above and every decoder read: false when it is in that form
  // already. A `form` of length size 0 has the form judged from the bytes.
  // Null when the syntax has one form only.
  bool (*toStreamForm)(const std::uint8_t* payload, std::size_t length, const PayloadForm& form,
                       std::vector<std::uint8_t>& out);
  // What the bitstream is called, for messages ("MPEG-4 Visual").
  const char* bitstreamName;
  // Whether a video chunk's payload (keyframe or not) is of this syntax by
  // its first bytes, so that a file without a header names its codec:
  // strict enough that the other syntaxes' payloads seldom pass it (the
  // table's order decides when one does). Null when the syntax's bytes say
  // nothing of the kind.
  bool (*recognises)(const std::uint8_t* payload, std::size_t length);
  // Whether no later picture refers to the chunk's picture, judged by its
  // first picture header (which a damage further in leaves readable): a
  // damaged one may then be left out alone. Null when nothing tells.
  bool (*unreferenced)(const std::uint8_t* payload, std::size_t length) = nullptr;
  // Where a chunk that packs several pictures holds, last, one that no
  // other refers to (a B-VOP behind the picture decoded ahead of it): the
  // bytes before it, which decode alone; 0 when there is no such picture.
  std::size_t (*beforeUnreferencedTail)(const std::uint8_t* payload, std::size_t length) = nullptr;
  // The frame_num of a chunk's first slice and the number it counts
  // modulo, read with the parameter sets in `sets` (as keepParameterSets
  // keeps them; the chunk's own come first): every picture after a
  // reference picture counts one more than it, so a picture that does so
  // after a hole shows that the hole took no reference picture. False when
  // the slice header does not read or the chunk holds an IDR picture; null
  // for syntaxes without such a count.
  bool (*frameNumber)(const std::uint8_t* sets, std::size_t setsLength, const std::uint8_t* payload,
                      std::size_t length, std::uint32_t& frameNum, std::uint32_t& modulus) = nullptr;
  // The clock a chunk's headers state its pictures are timed by; false
  // when it states none or the statement does not read. Null, with
  // pictureTime, for syntaxes whose picture headers tell no time.
  bool (*pictureClock)(const std::uint8_t* payload, std::size_t length, PictureClock& clock) = nullptr;
  // When the chunk's `which` picture is shown, on a clock of `resolution`
  // ticks a second; false when there is no picture header or it does not
  // read.
  bool (*pictureTime)(const std::uint8_t* payload, std::size_t length, std::uint32_t resolution,
                      PictureInChunk which, PictureTime& time) = nullptr;
  // The picture order count of a chunk's first slice as it is coded (its
  // low bits, counted modulo `modulus`), read as frameNumber reads: the
  // place a picture is shown at. False when it is not coded so (a field, or
  // counted by another rule); null for syntaxes without it.
  bool (*pictureOrder)(const std::uint8_t* sets, std::size_t setsLength, const std::uint8_t* payload,
                       std::size_t length, PictureOrder& order) = nullptr;
};

// The syntaxes of the table's rows (source/mpeg4_syntax.cpp,
// source/h264_syntax.cpp, source/jpeg_syntax.cpp).
extern const StreamSyntax kMpeg4Syntax;
// MPEG-4 Visual read for its size and picture times alone, for a row that
// judges its keyframes by start codes and finds its size by trial.
extern const StreamSyntax kMpeg4TimingSyntax;
extern const StreamSyntax kH264Syntax;
extern const StreamSyntax kJpegSyntax;
