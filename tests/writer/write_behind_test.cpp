// SPDX-License-Identifier: GPL-2.0-or-later
// Writing behind on a second core and writing on the caller's thread give
// the same file and the same failure; previews of real clips are the same
// bytes either way.
#include "writer/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/cpu_count.h"
#include "support/avi_layouts.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"
#include "writer/staged_file.h"

namespace {

// Keeps the calling thread on the first core it may use, so that the
// writer sees one core and writes on the caller's thread.
class OneCore {
 public:
  OneCore() {
    CPU_ZERO(&saved_);
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(firstCore(saved_), &one);
    pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCore() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;
  bool pinned() const { return pinned_; }

  static int firstCore(const cpu_set_t& set) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
  }

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

// One step of a writing: `length` patterned bytes at `offset`, or zeros up
// to `offset` when length is 0, or a flush when offset is kFlush.
struct Step {
  std::uint64_t offset;
  std::uint32_t length;
};
constexpr std::uint64_t kFlush = ~0ull;
constexpr std::uint32_t kMiB = 1u << 20;

struct Writing {
  const char* name;
  std::vector<Step> steps;
};

// Small and large appends across many block boundaries, gaps, changes to
// staged bytes and to bytes already written.
const Writing kWritings[] = {
    {"SmallAppendsOverManyBlocks",
     {{0, 6156}, {6156, 40000}, {46156, 1}, {46158, 65535}, {111694, 3 * kMiB}, {3 * kMiB + 111694, 9000}}},
    {"LargePayloadsAndGaps",
     {{0, 100}, {200, 64u << 10}, {5 * kMiB, 0}, {5 * kMiB + 3, 2 * kMiB + 7}, {12 * kMiB, 0}, {12 * kMiB, 300000}}},
    {"ChangesBehindTheEnd",
     {{0, 2 * kMiB}, {10, 4}, {kMiB + 5, 100}, {kFlush, 0}, {20, 8}, {2 * kMiB, 20 * kMiB}, {100, 16}}},
};

Bytes pattern(std::uint64_t offset, std::uint32_t length) {
  Bytes bytes(length);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((offset + i) * 131 >> 3);
  return bytes;
}

// Runs the steps into `fd`; false at the first call that fails.
bool replay(const int& fd, const Writing& writing, std::string& failure) {
  StagedFile file(fd);
  bool ok = true;
  for (const Step& step : writing.steps) {
    if (step.offset == kFlush) {
      ok = file.flush();
    } else if (step.length == 0) {
      ok = file.zeroTo(step.offset);
    } else {
      const Bytes bytes = pattern(step.offset, step.length);
      ok = file.put(step.offset, bytes.data(), step.length);
    }
    if (!ok) break;
  }
  ok = ok && file.flush();
  failure = file.failure();
  return ok;
}

// What the steps leave in the file.
Bytes model(const Writing& writing) {
  Bytes image;
  for (const Step& step : writing.steps) {
    if (step.offset == kFlush) continue;
    const std::uint64_t end = step.offset + step.length;
    if (image.size() < end) image.resize(end, 0);
    const Bytes bytes = pattern(step.offset, step.length);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(step.offset));
  }
  return image;
}

// Bytes of the disk the file takes, rounded to whole 4 KiB blocks.
std::uint64_t allocatedBytes(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

Bytes written(const std::string& name, const Writing& writing, bool oneCore) {
  const std::string path = scratchPath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  std::string failure;
  bool ok = false;
  if (oneCore) {
    OneCore pin;
    EXPECT_TRUE(pin.pinned());
    ok = replay(fd, writing, failure);
  } else {
    ok = replay(fd, writing, failure);
  }
  ::close(fd);
  EXPECT_TRUE(ok) << failure;
  // The blocks reserved ahead of the writes are given back: the file takes
  // no more of the disk than its bytes.
  const Bytes bytes = readFileBytes(path);
  EXPECT_LE(allocatedBytes(path), (bytes.size() + 4095) / 4096 * 4096) << name;
  return bytes;
}

class StagedWriting : public ::testing::TestWithParam<Writing> {};

TEST_P(StagedWriting, BothPathsWriteTheSameFile) {
  const Writing& w = GetParam();
  const Bytes expected = model(w);
  const Bytes behind = written(std::string(w.name) + "-behind.bin", w, false);
  const Bytes alone = written(std::string(w.name) + "-alone.bin", w, true);
  EXPECT_TRUE(behind == expected) << "written behind: " << behind.size() << " bytes of " << expected.size();
  EXPECT_TRUE(alone == expected) << "written alone: " << alone.size() << " bytes of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(WriteBehind, StagedWriting, ::testing::ValuesIn(kWritings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteBehind, OneCoreWritesOnTheCallersThread) {
  if (usableProcessors() < 2) GTEST_SKIP() << "one core only";
  EXPECT_NE(WriteBehind::start(kMiB, 2), nullptr);
  OneCore pin;
  ASSERT_TRUE(pin.pinned());
  EXPECT_EQ(usableProcessors(), 1u);
  EXPECT_EQ(WriteBehind::start(kMiB, 2), nullptr);
}

// Ending the write-behind while blocks are still queued writes them all
// first: the preview is whole once its writer is gone.
TEST(WriteBehind, EndingWritesEverythingQueued) {
  if (usableProcessors() < 2) GTEST_SKIP() << "one core only";
  const std::string path = scratchPath("behind-end.bin");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  constexpr std::uint32_t kBlocks = 6;
  constexpr std::uint32_t kBlockBytes = 4 * kMiB;
  {
    std::unique_ptr<WriteBehind> behind = WriteBehind::start(kBlockBytes, kBlocks);
    ASSERT_NE(behind, nullptr);
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
      std::uint8_t* block = behind->take();
      std::fill(block, block + kBlockBytes, static_cast<std::uint8_t>(b + 1));
      behind->queue(fd, std::uint64_t{b} * kBlockBytes, block, kBlockBytes);
    }
  }  // no drain: the end itself must wait for the queue
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), std::uint64_t{kBlocks} * kBlockBytes);
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    std::uint8_t last = 0;
    ASSERT_EQ(::pread(fd, &last, 1, static_cast<off_t>((std::uint64_t{b} + 1) * kBlockBytes - 1)), 1);
    EXPECT_EQ(last, b + 1) << "block " << b;
  }
  ::close(fd);
  ::unlink(path.c_str());
}

TEST(WriteBehind, AFullDiskFailsAlikeOnBothPaths) {
  const int full = ::open("/dev/full", O_RDWR);
  ASSERT_GE(full, 0);
  const Writing& w = kWritings[0];
  std::string behindFailure, aloneFailure;
  EXPECT_FALSE(replay(full, w, behindFailure));
  {
    OneCore pin;
    EXPECT_FALSE(replay(full, w, aloneFailure));
  }
  ::close(full);
  EXPECT_EQ(behindFailure, std::strerror(ENOSPC));
  EXPECT_EQ(aloneFailure, behindFailure);
}

// Previews of real clips, whole and cut, with and without their headers,
// laid out as ffmpeg writes them, as capture tools do and in OpenDML
// segments, with sound, with holes kept on the timeline: the run on one
// core (writing alone) and on all (writing behind) give the same file and
// the same report.
enum class Laid {
  AsWritten,
  Capture,  // JUNK to 2048, an ix00 index, the first keyframe "00db", LIST "rec " pairs
  OpenDml,  // the movie list split in two: an idx1, then a RIFF "AVIX" segment
};

struct ClipRun {
  const char* name;
  const char* ffmpegArgs;  // null: the standard div3 + MP3 clip
  Laid laid;
  int keptPercent;
  std::size_t headerZeroed;  // bytes zeroed from the start: a headerless download
  bool holed;                // two 64 KiB holes zeroed in the movie list
  std::vector<std::string> switches;
};

const char* const kLargeFrames =
    "-f lavfi -i testsrc2=size=640x480:rate=25:duration=2,noise=alls=30:allf=t -c:v msmpeg4 -vtag div3 -g 10 -q:v 1";

const ClipRun kClipRuns[] = {
    {"Div3Mp3Cut", nullptr, Laid::AsWritten, 70, 0, false, {"-a"}},
    {"Div3Mp3Headerless", nullptr, Laid::AsWritten, 100, 8192, false, {"-a"}},
    {"LargeFramesCut", kLargeFrames, Laid::AsWritten, 80, 0, false, {}},
    {"TimelineWithHoles", nullptr, Laid::AsWritten, 90, 0, true, {"-a", "-l"}},
    {"CaptureLayoutWith00db", nullptr, Laid::Capture, 80, 0, false, {"-a"}},
    {"OpenDmlSegments", nullptr, Laid::OpenDml, 100, 0, false, {"-a"}},
};

// The file with its movie list split at the first chunk past its middle:
// the first segment ends there with an empty idx1, and a "RIFF" "AVIX"
// segment with a movie list of its own holds the rest.
Bytes inOpenDmlSegments(const Bytes& file) {
  const std::size_t movie = movieListOffset(file);
  const std::size_t middle = movie + (file.size() - movie) / 2;
  std::size_t at = movie + 12;
  while (at + 8 <= file.size() && at < middle) {
    const std::uint32_t size = le32(file, at + 4);
    at += 8 + size + (size & 1u);
  }
  EXPECT_LT(at, file.size());
  const std::size_t rest = file.size() - at;
  Bytes split(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  const auto append = [&split](const char* tag, std::uint32_t value) {
    split.insert(split.end(), tag, tag + 4);
    split.resize(split.size() + 4);
    putLe32(split, split.size() - 4, value);
  };
  putLe32(split, movie + 4, static_cast<std::uint32_t>(at - movie - 8));  // the first movie list's size
  append("idx1", 0);
  append("RIFF", static_cast<std::uint32_t>(rest + 16));
  split.insert(split.end(), {'A', 'V', 'I', 'X'});
  append("LIST", static_cast<std::uint32_t>(rest + 4));
  split.insert(split.end(), {'m', 'o', 'v', 'i'});
  split.insert(split.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return split;
}

Bytes laidOut(const ClipRun& c) {
  const std::string clip =
      c.ffmpegArgs == nullptr ? div3Mp3Clip() : cachedClip(std::string("write-behind-") + c.name + ".avi", c.ffmpegArgs);
  switch (c.laid) {
    case Laid::Capture: return relaidClip(clip, {2048, true, true, true});
    case Laid::OpenDml: return inOpenDmlSegments(readFileBytes(clip));
    case Laid::AsWritten: break;
  }
  return readFileBytes(clip);
}

std::ostream& operator<<(std::ostream& out, const ClipRun& c) { return out << c.name; }
std::ostream& operator<<(std::ostream& out, const Writing& w) { return out << w.name; }

class ClipPreview : public ::testing::TestWithParam<ClipRun> {};

TEST_P(ClipPreview, IsTheSameOnOneCoreAndOnAll) {
  const ClipRun& c = GetParam();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) GTEST_SKIP() << "one core only";
  if (runCommand("command -v taskset").status != 0) GTEST_SKIP() << "no taskset";
  Bytes bytes = laidOut(c);
  truncateTo(bytes, bytes.size() * static_cast<std::size_t>(c.keptPercent) / 100);
  zeroRange(bytes, 0, c.headerZeroed);
  if (c.holed) {
    for (const std::size_t percent : {30, 55}) zeroRange(bytes, bytes.size() * percent / 100, 64u << 10);
  }
  const std::string input = saveScratch(std::string("write-behind-") + c.name + ".avi", bytes);

  std::string reports[2];
  Bytes previews[2];
  const std::string core = std::to_string(OneCore::firstCore(set));
  const std::string output = scratchPath(std::string("write-behind-") + c.name + "-preview.avi");
  for (int pinned = 0; pinned < 2; ++pinned) {
    ::unlink(output.c_str());
    std::string line = pinned ? "taskset -c " + core + " " : "";
    line += shellQuote(KINOTRAIL_BINARY) + " " + shellQuote(input) + " " + shellQuote(output);
    for (const std::string& arg : c.switches) line += " " + shellQuote(arg);
    const CommandResult run = runCommand(line + " </dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    reports[pinned] = run.output;
    previews[pinned] = readFileBytes(output);
  }
  ASSERT_GT(previews[0].size(), 6156u);
  // The rows reach what they are about: the second segment's chunks, the
  // holes kept on the timeline.
  if (c.laid == Laid::OpenDml) {
    EXPECT_GE(previews[0].size() * 100, bytes.size() * 99);
  }
  if (c.holed) {
    EXPECT_NE(reports[0].find("lost in 2 holes"), std::string::npos) << reports[0];
  }
  EXPECT_TRUE(previews[0] == previews[1]) << previews[0].size() << " and " << previews[1].size() << " bytes";
  EXPECT_EQ(reports[0], reports[1]);
}

INSTANTIATE_TEST_SUITE_P(WriteBehind, ClipPreview, ::testing::ValuesIn(kClipRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
