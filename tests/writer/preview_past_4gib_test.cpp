// SPDX-License-Identifier: GPL-2.0-or-later
// A preview past 4 GiB: the later segments' "movi" lists and their standard
// indexes lie past what 32 bits reach, so that the super index's qwOffset
// and each standard index's qwBaseOffset need their high words. The chunks'
// payloads are punched out of the file as the writer goes, so that the file
// stays sparse and the test costs little more than the copying; the first
// page of each payload stays, marked with the chunk's number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/codec_table.h"
#include "support/chunk_fixture.h"
#include "writer/avi_writer.h"

namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint32_t kChunkBytes = 48u << 20;
// Enough for a segment to begin past 4 GiB, at 1 GiB a segment.
constexpr std::uint64_t kPreviewBytes = (std::uint64_t{5} << 30) + (std::uint64_t{512} << 20);

std::uint64_t readLittle(int fd, std::uint64_t offset, int bytes) {
  std::uint8_t field[8] = {};
  if (::pread(fd, field, static_cast<std::size_t>(bytes), static_cast<off_t>(offset)) != bytes) return ~0ull;
  std::uint64_t value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | field[i];
  return value;
}

std::string tagAtOffset(int fd, std::uint64_t offset) {
  char tag[4] = {};
  if (::pread(fd, tag, sizeof tag, static_cast<off_t>(offset)) != 4) return "";
  return std::string(tag, 4);
}

// Frees the payload's bytes past its first page, whole pages only.
bool punchPayload(int fd, std::uint64_t payload, std::uint32_t length) {
  const std::uint64_t from = (payload + kPage + kPage - 1) / kPage * kPage;
  const std::uint64_t to = (payload + length) / kPage * kPage;
  if (to <= from) return true;
  return ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                     static_cast<off_t>(to - from)) == 0;
}

// The scratch file, removed at the end whatever the test's outcome.
struct SparseOutput {
  SparseOutput() : path(scratchPath("past-4gib.avi")), fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)) {}
  ~SparseOutput() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
  std::string path;
  int fd;
};

}  // namespace

TEST(AviWriterPast4GiB, SuperAndStandardIndexesReachEverySegment) {
  const SparseOutput out;
  const int fd = out.fd;
  ASSERT_GE(fd, 0);
  if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, kPage) != 0) {
    GTEST_SKIP() << "the scratch file system cannot punch holes";
  }
  std::vector<std::uint64_t> payloads;  // where each chunk's payload lies
  {
    AviWriter writer(fd);
    writer.setCodec(kCodecDiv3);
    writer.setFrameSize(64, 48);
    writer.setFrameRate(25);
    writer.setAudioFormat(AudioFormat{});
    ASSERT_TRUE(writer.writeHeader());
    std::vector<std::uint8_t> payload(kChunkBytes, 0x5A);
    while (writer.position() < kPreviewBytes) {
      const auto number = static_cast<std::uint32_t>(payloads.size());
      for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(number >> (8 * i));
      const std::uint64_t at = writer.position();
      ASSERT_TRUE(writer.appendChunk(payload.data(), kChunkBytes, ChunkKind::Keyframe)) << writer.failure();
      // The segment's header may come first when the chunk opened a new one.
      payloads.push_back(writer.position() - kChunkBytes);
      ASSERT_GE(payloads.back(), at + kChunkHeaderSize);
      if (payloads.size() >= 2) {
        ASSERT_TRUE(punchPayload(fd, payloads[payloads.size() - 2], kChunkBytes));
      }
    }
    ASSERT_TRUE(writer.finish()) << writer.failure();
    ASSERT_GE(writer.segments(), 6u);
  }
  for (const std::uint64_t at : payloads) ASSERT_TRUE(punchPayload(fd, at, kChunkBytes));

  // The super index in the header: one entry per segment, each at an "ix00"
  // whose base is its segment's "movi"; every chunk listed once, in order.
  ASSERT_EQ(tagAtOffset(fd, 212), "indx");
  const std::uint64_t segments = readLittle(fd, 212 + 12, 4);
  std::uint32_t chunk = 0;
  std::uint64_t farthestIndex = 0, farthestBase = 0;
  for (std::uint64_t s = 0; s < segments; ++s) {
    SCOPED_TRACE("segment " + std::to_string(s));
    const std::uint64_t ix = readLittle(fd, 212 + 32 + 16 * s, 8);
    ASSERT_EQ(tagAtOffset(fd, ix), "ix00");
    const std::uint64_t base = readLittle(fd, ix + 20, 8);
    ASSERT_EQ(tagAtOffset(fd, base), "movi");
    farthestIndex = std::max(farthestIndex, ix);
    farthestBase = std::max(farthestBase, base);
    const std::uint64_t entries = readLittle(fd, ix + 12, 4);
    for (std::uint64_t e = 0; e < entries; ++e, ++chunk) {
      const std::uint64_t data = base + readLittle(fd, ix + 32 + 8 * e, 4);
      ASSERT_EQ(data, payloads.at(chunk)) << chunk;
      ASSERT_EQ(readLittle(fd, data - 4, 4), kChunkBytes) << chunk;  // the chunk's own size field
      ASSERT_EQ(readLittle(fd, data, 4), chunk) << chunk;             // its mark
    }
  }
  EXPECT_EQ(chunk, payloads.size());
  EXPECT_GT(farthestIndex, std::uint64_t{1} << 32);
  EXPECT_GT(farthestBase, std::uint64_t{1} << 32);
}
