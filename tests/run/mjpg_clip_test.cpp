// SPDX-License-Identifier: GPL-2.0-or-later
// Motion JPEG clips: camera style (no Huffman tables in the frames, an AVI1
// APP0, 8-bit PCM mono at 11025 Hz) and a larger one as ffmpeg writes it,
// damaged the ways memory cards and downloads break and previewed with the
// mjpg codec.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/damaged_preview.h"

namespace {

// With the standard Huffman tables, so that frames without them decode the same.
std::string cameraClip() {
  return cachedClip("mjpg-pcm-160x120.avi",
                    "-f lavfi -i testsrc2=size=160x120:rate=15:duration=8 "
                    "-f lavfi -i sine=frequency=440:sample_rate=11025:duration=8 "
                    "-c:v mjpeg -huffman default -q:v 4 -c:a pcm_u8 -ac 1");
}
std::string vgaClip() {
  return cachedClip("mjpg-640x480.avi", "-f lavfi -i testsrc2=size=640x480:rate=25:duration=4 -c:v mjpeg -q:v 6");
}

// The header's "MJPG" (stream handler and bitmap compression) as another
// writer names the codec; ffmpeg writes no other tag for Motion JPEG.
void retag(Damaged& d, const char* tag) {
  for (std::size_t at = 0; at + 4 <= 4096 && at + 4 <= d.bytes.size(); ++at) {
    if (std::memcmp(d.bytes.data() + at, "MJPG", 4) == 0) std::memcpy(d.bytes.data() + at, tag, 4);
  }
}

constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kCom = 0xFE;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kSos = 0xDA;

// Every frame as a camera writes it: the Huffman tables left out (their
// segments turned into comments of the same length) and APP0 naming AVI1.
void cameraStyle(Damaged& d, const std::vector<IndexedChunk>& index) {
  for (const IndexedChunk& c : index) {
    if (c.tag != "00dc" || c.size < 4) continue;
    std::uint8_t* frame = d.bytes.data() + c.tagOffset + 8;
    std::size_t at = 2;
    while (at + 4 <= c.size && frame[at] == 0xFF && frame[at + 1] != kSos) {
      const std::size_t length = std::size_t{frame[at + 2]} << 8 | frame[at + 3];
      if (frame[at + 1] == kDht) frame[at + 1] = kCom;
      if (frame[at + 1] == kApp0 && length >= 2 + 5) {
        std::memset(frame + at + 4, 0, length - 2);
        std::memcpy(frame + at + 4, "AVI1", 4);
      }
      at += 2 + length;
    }
  }
}

struct Case {
  std::string name;
  std::function<std::string()> clip;
  std::function<void(Damaged&)> damage;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // printed, in this order
  std::string size;
};

void holes(Damaged& d) {
  for (const std::size_t at : {d.bytes.size() / 3, d.bytes.size() / 2}) {
    zeroRange(d.bytes, at, 64 * 1024);
    d.zeroed.push_back({at, 64 * 1024});
  }
}

const char kMjpgLine[] = "Using mjpg codec (Motion JPEG).\n";

}  // namespace

TEST(MjpgClip, DamagedCameraClipsPlay) {
  const Case cases[] = {
      {"camera clip cut", cameraClip, cut, {},
       {"Resolution is 160 x 120.\n", "The file's header names codec MJPG, so the mjpg codec is used instead.\n",
        kMjpgLine},
       "160x120"},
      {"camera clip cut, head zeroed: the size from a frame without Huffman tables", cameraClip,
       [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 4); }, {"-c", "mjpg"},
       {kMjpgLine, "No resolution entered, prepping for detection scan...\n", "states a resolution of 160 x 120.\n",
        "Resolution detected: 160 x 120\n"},
       "160x120"},
      {"640 x 480 cut, head zeroed, holes", vgaClip,
       [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 5), holes(d); }, {"-c", "mjpg"},
       {"Keyframe #1 states a resolution of 640 x 480.\n", "Resolution detected: 640 x 480\n"}, "640x480"},
      {"header naming AVRn", vgaClip, [](Damaged& d) { retag(d, "AVRn"), cut(d); }, {},
       {"The file's header names codec AVRn, so the mjpg codec is used instead.\n"}, "640x480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = c.clip();
    const auto index = readAviIndex(clip);
    Damaged d{readFileBytes(clip), {}};
    if (clip == cameraClip()) cameraStyle(d, index);
    c.damage(d);
    const Expected e = expectedPreview(index, d, {}, false);
    ASSERT_TRUE(e.damagedKept.empty()) << "no damaged payload is kept";

    const Preview p = preview("mjpg-case", d, c.args);
    expectLinesInOrder(p.run, c.lines);
    if (HasFatalFailure()) return;
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    EXPECT_EQ(probeStreamField(p.path, "v:0", "codec_tag_string"), "MJPG");
    EXPECT_EQ(probeStreamField(p.path, "v:0", "width") + "x" + probeStreamField(p.path, "v:0", "height"), c.size);
    const DecodeReport decoded = decodeWithFfmpeg(p.path);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    ASSERT_GT(e.kept.size(), 25u);
    EXPECT_EQ(decoded.videoFrames, picturesIn(e));
    expectKept(p, d, e);
    ::unlink(p.path.c_str());
  }
}

TEST(MjpgClip, AFrameWithoutItsFrameHeaderStatesNoSize) {
  // Every SOF0 of the camera clip turned into a comment: nothing states the
  // size, and the run asks for it.
  const std::string clip = cameraClip();
  const auto index = readAviIndex(clip);
  Damaged d{readFileBytes(clip), {}};
  for (const IndexedChunk& c : index) {
    if (c.tag != "00dc") continue;
    std::uint8_t* frame = d.bytes.data() + c.tagOffset + 8;
    for (std::size_t at = 2; at + 1 < c.size; ++at) {
      if (frame[at] == 0xFF && frame[at + 1] == 0xC0) frame[at + 1] = kCom;
    }
  }
  zeroHead(d, 4096);
  const Preview p = preview("mjpg-no-sof", d, {"-c", "mjpg"});
  EXPECT_EQ(p.run.status, 1);
  EXPECT_TRUE(contains(p.run.output, "No keyframe from the start keyframe on carries a frame header (SOF marker), "
                                     "which would state the resolution.\nPlease give the resolution with -h and -v.\n"))
      << p.run.output;
  EXPECT_NE(::access(p.path.c_str(), F_OK), 0) << "no preview is made";
}

// The frame header's size is the picture's, off every grid and however
// small (a tiny picture's frame is mostly its tables); past the largest side
// a preview is written for, the run says so plainly.
TEST(MjpgClip, TheFrameHeaderSizeIsTheSize) {
  struct SizeCase {
    int width;
    int height;
    int status;
    std::string line;
  };
  const SizeCase cases[] = {
      {16, 8, 0, "Resolution detected: 16 x 8\n"},
      {17, 9, 0, "Resolution detected: 17 x 9\n"},
      {321, 241, 0, "Resolution detected: 321 x 241\n"},
      {16000, 32, 1, "Previews are limited to 8192 pixels a side; 16000 x 32 is larger.\n"},
  };
  for (const SizeCase& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    const std::string clip = cachedClip("mjpg-odd-" + size + ".avi",
                                        "-f lavfi -i testsrc2=size=320x240:rate=10:duration=1 -vf scale=" +
                                            std::to_string(c.width) + ":" + std::to_string(c.height) +
                                            " -c:v mjpeg -q:v 3 -pix_fmt yuvj420p");
    const std::string out = scratchPath("mjpg-odd-preview.avi");
    ::unlink(out.c_str());
    const CommandResult run = runKinotrail({clip, out, "-c", "mjpg", "-f"});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(contains(run.output, c.line)) << run.output;
    EXPECT_EQ(::access(out.c_str(), F_OK) == 0, c.status == 0);
  }
}
