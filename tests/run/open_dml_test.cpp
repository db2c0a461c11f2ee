// SPDX-License-Identifier: GPL-2.0-or-later
// An OpenDML file as ffmpeg's own AVI muxer writes it past 1 GiB: a first
// "RIFF" "AVI " of about 1 GiB with its legacy idx1, then a "RIFF" "AVIX"
// segment. One of the large cases: about 1.1 GB is written and removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/clips.h"

namespace {

struct FileChunk {
  std::string tag;
  std::uint64_t tagOffset = 0;
  std::uint32_t size = 0;
  std::uint8_t first = 0;  // data byte 0
};

// The chunks of an AVI file, read by walking every RIFF and LIST by its
// size with positioned reads (the file is too large to read whole).
class ChunkWalk {
 public:
  explicit ChunkWalk(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    walk(0, static_cast<std::uint64_t>(end));
    ::close(fd_);
  }
  std::vector<FileChunk> chunks;
  std::vector<std::uint64_t> segments;  // offsets of "RIFF" "AVIX"

 private:
  void walk(std::uint64_t at, std::uint64_t end) {
    while (at + 8 <= end) {
      std::uint8_t head[12] = {};
      if (::pread(fd_, head, sizeof head, static_cast<off_t>(at)) < 8) return;
      const Bytes bytes(head, head + sizeof head);
      const std::string tag = tagAt(bytes, 0);
      const std::uint32_t size = le32(bytes, 4);
      if (tag == "RIFF" || tag == "LIST") {
        if (tag == "RIFF" && tagAt(bytes, 8) == "AVIX") segments.push_back(at);
        walk(at + 12, std::min<std::uint64_t>(at + 8 + size, end));
      } else {
        chunks.push_back({tag, at, size, head[8]});
      }
      at += 8 + std::uint64_t{size} + (size & 1);
    }
  }
  int fd_;
};

}  // namespace

TEST(OpenDml, ThePreviewGoesOnPastTheIndexIntoTheAvixSegment) {
  // 2 s of noisy 1280 x 720 div3 with MP3 (about 50 MB), stream-copied 22
  // times over by ffmpeg into one file of about 1.1 GB.
  const std::string unit = scratchPath("odml-unit.avi");
  const std::string big = scratchPath("odml-1100m.avi");
  ASSERT_EQ(runCommand("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=2,"
                       "noise=alls=40:allf=t -f lavfi -i sine=f=440:sample_rate=44100:duration=2 -c:v msmpeg4 "
                       "-vtag div3 -g 25 -q:v 2 -c:a libmp3lame -b:a 128k " + shellQuote(unit) +
                       " && ffmpeg -nostdin -y -v error -stream_loop 21 -i " + shellQuote(unit) + " -c copy " +
                       shellQuote(big))
                .status,
            0);
  std::remove(unit.c_str());
  const ChunkWalk file(big);
  ASSERT_EQ(file.segments.size(), 1u) << "ffmpeg starts one AVIX segment past 1 GiB";
  // The preview starts at the last keyframe before the segment, so that it
  // crosses ix00, ix01, idx1, RIFF AVIX and LIST movi.
  int keyframes = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < file.chunks.size(); ++i) {
    const FileChunk& c = file.chunks[i];
    if (c.tagOffset < file.segments[0] && c.tag == "00dc" && c.size > 0 && c.first >= 1 && c.first <= 15) {
      ++keyframes;
      start = i;
    }
  }
  // The sound kept is the sound of the keyframe's time on the file's own
  // clock: 25 frames a second, and MP3 frames of 32 / 1225 s one a chunk.
  // Looped copies drift the two apart: the chunks placed ahead of the
  // keyframe that play after its time come along, and those after it that
  // play before its time stay out.
  std::size_t frames = 0, audioBefore = 0;
  for (std::size_t i = 0; i < start; ++i) {
    frames += file.chunks[i].tag == "00dc" ? 1 : 0;
    audioBefore += file.chunks[i].tag == "01wb" ? 1 : 0;
  }
  const double keyTime = frames / 25.0;
  const double chunkTime = 32.0 / 1225.0;
  std::vector<FileChunk> expected;
  std::size_t audioSeen = 0;
  for (std::size_t i = 0; i < start; ++i) {
    if (file.chunks[i].tag != "01wb") continue;
    if (audioSeen++ * chunkTime >= keyTime - 0.001) expected.push_back(file.chunks[i]);
  }
  double audioTime = audioBefore * chunkTime;
  for (std::size_t i = start; i < file.chunks.size(); ++i) {
    const FileChunk& c = file.chunks[i];
    if (c.tag == "01wb" && audioTime < keyTime - 0.001) {
      audioTime += chunkTime;
      continue;
    }
    if (c.tag == "00dc" || c.tag == "01wb") expected.push_back(c);
  }
  const std::string out = scratchPath("odml-preview.avi");
  const CommandResult run = runKinotrail({big, out, "-a", "-k", std::to_string(keyframes)});
  std::remove(big.c_str());
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 3000);
  const std::vector<IndexedChunk> kept = readAviIndex(out);
  ASSERT_EQ(kept.size(), expected.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i].tag, expected[i].tag) << i;
    ASSERT_EQ(kept[i].size, expected[i].size) << i;
  }
  EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
}
