// SPDX-License-Identifier: GPL-2.0-or-later
// A preview past 1 GiB: OpenDML segments that FFmpeg reads whole, decodes
// without a word and seeks in. The input is sparse: real MPEG-4 keyframes,
// each at the start of a 4,000,000-byte chunk whose rest is a hole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

constexpr std::uint32_t kChunkSize = 4000000;
constexpr int kChunks = 330;  // 1.32 GB of chunks: two segments

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Bytes readAt(const std::string& path, std::uint64_t offset, std::size_t length) {
  Bytes bytes(length);
  const int fd = ::open(path.c_str(), O_RDONLY);
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  if (fd >= 0) ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

std::string sparseInput() {
  // Motion JPEG: its pictures may hold long runs of zeros, so the zeros
  // that pad each chunk here (a hole of the sparse file) tell no damage.
  const std::string clip = cachedClip("mjpg-320x240.avi",
                                      "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                                      "-c:v mjpeg -q:v 4");
  const Bytes source = readFileBytes(clip);
  std::vector<Bytes> keyframes;
  for (const IndexedChunk& chunk : readAviIndex(clip)) {
    if (chunk.tag == "00dc" && chunk.keyframe() && chunk.size > 0) {
      keyframes.emplace_back(source.begin() + chunk.tagOffset + 8, source.begin() + chunk.tagOffset + 8 + chunk.size);
    }
  }
  if (keyframes.empty()) return "";
  const std::string path = scratchPath("sparse-large.avi");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::uint64_t at = 0;
  bool written = fd >= 0;
  const auto put = [&](const Bytes& bytes, std::uint64_t offset) {
    written = written && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
  };
  for (int i = 0; i <= kChunks; ++i) {
    // Padding ends the file after the last chunk, as capture tools leave it.
    const std::uint32_t size = i == kChunks ? 16 : kChunkSize;
    const char* tag = i == kChunks ? "JUNK" : "00dc";
    Bytes header = {static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]),
                    static_cast<std::uint8_t>(tag[2]), static_cast<std::uint8_t>(tag[3]),
                    static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                    static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    put(header, at);
    put(i == kChunks ? Bytes(16, 0) : keyframes[i % keyframes.size()], at + 8);
    at += 8 + size;
  }
  if (fd >= 0) ::close(fd);
  return written ? path : "";
}

TEST(LargePreview, OpenDmlPastOneGibibyte) {
  const std::string input = sparseInput();
  ASSERT_NE(input, "");
  const std::string out = scratchPath("large-preview.avi");
  const CommandResult run = runKinotrail({input, out, "-c", "mjpg", "-h", "320", "-v", "240", "-r", "25"});
  ::unlink(input.c_str());
  ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);

  // The first RIFF is followed by an AVIX segment; dmlh and the stream
  // header count every frame.
  const Bytes head = readAt(out, 0, 6156);
  ASSERT_EQ(head.size(), 6156u);
  const std::uint64_t firstEnd = 8 + std::uint64_t{le32(head, 4)};
  EXPECT_EQ(readAt(out, firstEnd, 4), (Bytes{'R', 'I', 'F', 'F'}));
  EXPECT_EQ(readAt(out, firstEnd + 8, 4), (Bytes{'A', 'V', 'I', 'X'}));
  EXPECT_EQ(le32(head, 140), static_cast<std::uint32_t>(kChunks));   // video strh dwLength
  EXPECT_EQ(le32(head, 4360), static_cast<std::uint32_t>(kChunks));  // dmlh dwTotalFrames
  EXPECT_LT(le32(head, 48), static_cast<std::uint32_t>(kChunks));    // avih: the first segment's

  const CommandResult packets = runCommand(
      "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
      "-of default=nw=1:nk=1 " + shellQuote(out));
  EXPECT_EQ(packets.output, std::to_string(kChunks) + "\n");
  const CommandResult decoded = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(out) + " -f null - 2>&1");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, "");

  // A seek a second before the end lands on that frame (every frame is a
  // keyframe): frame 305 of 330 at 25 fps.
  const CommandResult seek = runCommand("ffmpeg -nostdin -v error -copyts -ss 12.2 -i " + shellQuote(out) +
                                        " -frames:v 1 -f framecrc - 2>&1");
  std::istringstream lines(seek.output);
  std::string line, frame;
  while (std::getline(lines, line)) {
    if (line.rfind("0,", 0) == 0) frame = line;
  }
  EXPECT_EQ(frame.substr(0, frame.find(',', 2)), "0,        305") << seek.output;
  ::unlink(out.c_str());
}

}  // namespace

namespace {

// A damaged input of about 4.3 GB whose first 4 GiB are zeros (a hole of a
// sparse file, so nothing is written there) and whose movie, a whole ffmpeg
// clip, lies past 2^32.
constexpr std::uint64_t kClipOffset = (std::uint64_t{1} << 32) + (std::uint64_t{1} << 20);

std::string sparseInputPastFourGibibytes(std::size_t& clipChunks) {
  const std::string clip = div3Mp3Clip();
  const Bytes bytes = readFileBytes(clip);
  clipChunks = 0;
  for (const IndexedChunk& chunk : readAviIndex(clip)) {
    if (chunk.tag == "00dc") ++clipChunks;
  }
  const std::string path = scratchPath("sparse-past-4g.avi");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(kClipOffset)) ==
                                      static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ::close(fd);
  return written ? path : "";
}

}  // namespace

// One of the large cases: an input past 4 GiB, scanned to its end.
TEST(LargePreview, MoviePastFourGibibytes) {
  std::size_t clipChunks = 0;
  const std::string input = sparseInputPastFourGibibytes(clipChunks);
  ASSERT_NE(input, "");
  const std::string out = scratchPath("past-4g-preview.avi");
  const CommandResult run = runKinotrail({input, out, "-a"});
  ::unlink(input.c_str());
  ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
  EXPECT_NE(run.output.find("data begins at address 0x100100000\n(which is 4296015872 bytes (4097.000000 MB)"),
            std::string::npos)
      << run.output.substr(0, 2000);
  EXPECT_NE(run.output.find("Resolution detected: 512 x 384"), std::string::npos);
  EXPECT_NE(run.output.find("Audio stream detected: Codec mp3"), std::string::npos);
  // Every video chunk of the clip, from its first keyframe on.
  std::size_t video = 0;
  for (const IndexedChunk& chunk : readAviIndex(out)) {
    if (chunk.tag == "00dc") ++video;
  }
  EXPECT_EQ(video, clipChunks);
  const CommandResult decoded = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(out) + " -f null - 2>&1");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, "");
  ::unlink(out.c_str());
}
