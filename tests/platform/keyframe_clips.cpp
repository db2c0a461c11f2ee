// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keyframe_clips.h"

#include <stdexcept>

#include "support/clips.h"

namespace {

// Makes test clips with ffmpeg and takes their keyframes apart for decoder tests. The two clip
// functions put the picture size into both the file name and the ffmpeg options, so different
// sizes get different files. keyframePayloads follows the clip's AVI index into the file's bytes
// and gives later MPEG-4 keyframes the headers of the first. firstFrameBottomUpBgr supplies a
// reference picture made by ffmpeg alone.
std::string sizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Gives the offset of the 00 00 01 prefix, not of the code byte, or the full size when there is no
// match. The sum in the loop condition keeps inputs under four bytes from wrapping around.
std::size_t findStartCode(const Bytes& bytes, std::uint8_t code) {
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
  }
  return bytes.size();
}

}  // namespace

std::string div3Clip(std::uint32_t width, std::uint32_t height) {
  return cachedClip("detect-div3-" + sizeText(width, height) + ".avi",
                    "-f lavfi -i testsrc2=size=" + sizeText(width, height) +
                        ":rate=25:duration=8 -c:v msmpeg4 -vtag div3 -g 25 -q:v 3");
}

std::string divxClip(std::uint32_t width, std::uint32_t height) {
  return cachedClip("detect-divx-" + sizeText(width, height) + ".avi",
                    "-f lavfi -i testsrc2=size=" + sizeText(width, height) +
                        ":rate=25:duration=8,noise=alls=12 -c:v mpeg4 -vtag DIVX -strict very -g 25 -q:v 3");
}

std::vector<Bytes> keyframePayloads(const std::string& clip) {
  const Bytes file = readFileBytes(clip);
  std::vector<Bytes> payloads;
  Bytes headers;
  for (const IndexedChunk& chunk : readAviIndex(clip)) {
    if (!chunk.keyframe() || chunk.tag.compare(2, 2, "dc") != 0) continue;
    // A chunk's data follows its four-byte tag and four-byte size.
    const std::size_t data = chunk.tagOffset + 8;
    if (data + chunk.size > file.size()) throw std::runtime_error("index points past the end of " + clip);
    Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(data),
                  file.begin() + static_cast<std::ptrdiff_t>(data + chunk.size));
    // MPEG-4 payloads open with a start code prefix. Others, such as div3, are passed on
    // unchanged.
    const bool mpeg4 = payload.size() > 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
    if (mpeg4) {
      const std::size_t picture = findStartCode(payload, 0xB6);
      if (payloads.empty()) {
        headers.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(picture));
      } else {
        // If the first keyframe's picture starts at byte 40 and this one's at byte 7, the result
        // is those 40 header bytes followed by this payload from byte 7 on.
        Bytes completed = headers;
        completed.insert(completed.end(), payload.begin() + static_cast<std::ptrdiff_t>(picture), payload.end());
        payload = std::move(completed);
      }
    }
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

Bytes firstFrameBottomUpBgr(const std::string& clip) {
  const std::string raw = scratchPath("first-frame-" + std::to_string(std::hash<std::string>{}(clip)) + ".bgr");
  // vflip turns the top-down picture bottom-up. Raw bgr24 rows are not padded: a width of 322
  // gives 966 bytes a row, not 968.
  const CommandResult made = runCommand("ffmpeg -nostdin -y -v error -i " + shellQuote(clip) +
                                        " -frames:v 1 -vf vflip -f rawvideo -pix_fmt bgr24 " + shellQuote(raw));
  if (made.status != 0) throw std::runtime_error("ffmpeg could not convert the first frame: " + made.output);
  return readFileBytes(raw);
}
