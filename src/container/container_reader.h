// SPDX-License-Identifier: GPL-2.0-or-later
// A container read for its units: the video pictures and audio frames it
// holds, in the order they stand in the file, and the facts it states or
// the run found about them (codec, picture size, frame rate, audio format,
// parameter sets). The run writes the preview from these alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "common/fourcc.h"
#include "common/stream_syntax.h"
#include "source/chunk_tags.h"
#include "source/input_file.h"

// Other: a unit of none of the preview's streams (the file's own structure,
// padding, an index, a stream not kept), which a raw scan meets between
// them and which still ends the unit before it.
enum class StreamKind { Video, Audio, Other };

// A unit as a raw scan of the bytes found it (the AVI's chunks): where it
// stands, where the unit after it stands, and its bytes up to there as the
// reader lends them, valid until its next call. Readers that take their
// units from an index leave it as it is.
struct FoundChunk {
  // Its chunk kind: a picture, sound, a palette change, or Boundary.
  ChunkKind kind = ChunkKind::None;
  ChunkRef ref = kNotFound;
  ChunkRef nextRef = kNotFound;  // kNotFound at the end of the input
  const std::uint8_t* data = nullptr;  // `span` bytes; null when too large to read
  std::uint32_t span = 0;
  std::uint32_t declaredSize = 0;
  bool sizeFits = false;  // the declared size fits the span
  // The bytes are the reader's own, not the input's read buffer, which a
  // later read of the input may move.
  bool held = false;
};

// A stretch of the file: where it begins and how long it is.
struct ByteStretch {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct ContainerUnit {
  StreamKind kind = StreamKind::Video;
  bool keyframe = false;
  // The unit's bytes were lost (zeroed or unreadable): it is known to have
  // been there, but its payload is empty.
  bool lost = false;
  std::vector<std::uint8_t> payload;
  // When the unit is shown (video) or played (audio), in seconds from the
  // start of the stream's presentation (negative for an encoder's priming);
  // how long it lasts. Both 0 when not known.
  double time = 0.0;
  double duration = 0.0;
  // When a video unit is decoded, on the same clock (its decode order
  // spaced as the stream was recorded: a variable rate shows here).
  double decodeTime = 0.0;
  bool timed = false;
  FoundChunk found;
};

struct ContainerFacts {
  // The video codec as a -c name of the codec table; null when the video is
  // none the table has (`videoRefusal` then says why).
  fourcc codec = kCodecNull;
  std::string videoFormat;   // the container's own name of the video coding ("avc1", "hvc1")
  std::string videoRefusal;  // why the video cannot be previewed; empty when it can
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  double frameRate = 0.0;  // 0 when not stated
  // How the video units carry their payloads (H.264's length size) and the
  // parameter sets they leave out.
  PayloadForm videoForm;
  // Decoder headers a keyframe needs in front of it when it does not begin
  // with them (MPEG-4 Visual's object layer headers), else empty.
  std::vector<std::uint8_t> keyframeHeaders;
  // Degrees the picture is turned clockwise when shown (a phone's display
  // matrix): 0, 90, 180 or 270.
  int rotation = 0;
  std::uint32_t videoUnitsStated = 0;  // what the index lists
  std::uint32_t videoUnitsThere = 0;   // of them, whose bytes the file holds
  // The audio as a preview carries it; not present() when there is none or
  // it cannot be carried (`audioRefusal` then says why, when there is audio).
  AudioFormat audio;
  std::string audioRefusal;
  std::uint32_t audioUnitsStated = 0;
  std::uint32_t audioUnitsThere = 0;
};

class Container {
 public:
  virtual ~Container() = default;
  virtual const ContainerFacts& facts() const = 0;
  // The next unit in file order; false after the last.
  virtual bool next(ContainerUnit& unit) = 0;
  // Reads on from the first unit found at or after file offset `offset`, as
  // a raw scan can take up the file anywhere; false when the reader cannot.
  virtual bool resync(std::uint64_t offset) {
    (void)offset;
    return false;
  }
  // The stretches of the file that hold damage the reader met since the
  // last call (zeroed bytes a unit was lost to, or passed over), in file
  // order, for the report; none where the reader cannot tell.
  virtual std::vector<ByteStretch> takeDamage() { return {}; }
};
