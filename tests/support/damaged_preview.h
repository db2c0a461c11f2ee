// SPDX-License-Identifier: GPL-2.0-or-later
// Previews of damaged real clips: the damage done, the chunks the keep rules
// allow worked out from the intact clip's index, and the check of a preview
// against them.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

struct Damaged {
  Bytes bytes;
  std::vector<std::pair<std::size_t, std::size_t>> zeroed;  // offset, length
};

// The damage of a cut download: the last 40 % gone.
void cut(Damaged& d);
// The first `length` bytes zeroed, as a download that lost its start.
void zeroHead(Damaged& d, std::size_t length);

// Whether bytes from..to were zeroed or cut off.
bool touched(const Damaged& d, std::size_t from, std::size_t to);

// The open GOPs of an H.264 clip, by tag offset: the keyframes that are no
// IDR picture (they hold no slice of NAL type 5), and their leading
// pictures, the B-pictures right after them in decode order as ffprobe
// types them.
struct OpenGop {
  std::set<std::size_t> recoveryPoints;
  std::set<std::size_t> leading;
};
OpenGop h264OpenGop(const std::string& clip, const std::vector<IndexedChunk>& index);

// A chunk is sound when its own tag and size and the next chunk's tag
// survived; a short zeroed block inside a payload with both tags intact
// passes that test, a longer one does not (see expectedPreview). Audio is not kept (not requested). The leading pictures of a
// recovery point that starts the chain are left out.
struct Expected {
  std::vector<IndexedChunk> kept;
  std::set<std::size_t> damagedKept;  // positions in `kept` whose payload was hit
  // Positions in `kept` of the pictures from a recovery point that starts
  // the chain up to the next keyframe, whose slice headers the copy may
  // write anew.
  std::set<std::size_t> rewritable;
};
// A video payload with more than 256 zeroed bytes is judged damaged unless
// the codec's pictures may hold such runs (`zeroRunsDamage` false: MJPEG).
Expected expectedPreview(const std::vector<IndexedChunk>& index, const Damaged& d,
                         const OpenGop& gop = {}, bool zeroRunsDamage = true);

// A zero-length video chunk is a dropped frame: kept, but nothing to decode.
int picturesIn(const Expected& e);

struct Preview {
  CommandResult run;
  std::string path;
};
// Runs the binary on the damaged bytes (saved as name.avi) with `extra` switches.
Preview preview(const std::string& name, const Damaged& d, std::vector<std::string> extra = {});

// The run printed each of `lines`, in this order.
void expectLinesInOrder(const CommandResult& run, const std::vector<std::string>& lines);

// The preview holds exactly the expected chunks, byte for byte; a
// rewritable one may differ by its slice headers' few bytes.
void expectKept(const Preview& p, const Damaged& d, const Expected& e);

// Every picture the preview decodes to is one of the intact clip's, in the
// clip's order, as ffmpeg decodes both.
void expectPicturesOfClip(const std::string& preview, const std::string& clip);
