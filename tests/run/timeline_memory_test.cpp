// SPDX-License-Identifier: GPL-2.0-or-later
// Peak memory with the timeline and sound (-l -a) on sparse downloads whose
// holes are far larger than what is left: a 6 GiB zeroed head, and a 1 GiB
// hole in the middle, in lavfi footage and in real footage. The fill is
// written as it is made, so memory stays flat whatever the hole's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/real_footage.h"
#include "support/test_bytes.h"

namespace {

constexpr long kPeakLimitKb = 64 * 1024;
constexpr std::uint64_t kGiB = 1ull << 30;

// Writes `head` bytes of `clip`, a hole of `hole` bytes (sparse), then the
// rest of it.
std::string sparseCopy(const std::string& name, const Bytes& clip, std::size_t head, std::uint64_t hole) {
  const std::string path = scratchPath(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, clip.data(), head, 0), static_cast<ssize_t>(head));
  EXPECT_EQ(::pwrite(fd, clip.data() + head, clip.size() - head, static_cast<off_t>(head + hole)),
            static_cast<ssize_t>(clip.size() - head));
  ::close(fd);
  return path;
}

// The program's peak resident memory in KiB, from its own rusage; -1 when
// it failed.
long peakKb(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string binary = KINOTRAIL_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// The clips the holes are put in: lavfi footage in MS MPEG-4 v3 with MP3,
// and (when opencv-doc is there) the street camera in it too and the film
// in libxvid with MP3, whose time stamps count the hole.
struct HoledClip {
  const char* name;
  std::string path;
  std::vector<std::string> codec;  // what the run is told after a lost head
};

std::vector<HoledClip> holedClips() {
  std::vector<HoledClip> clips = {
      {"div3", cachedClip("timeline-div3-mp3.avi",
                          "-f lavfi -i \"testsrc2=size=512x384:rate=25:duration=40,noise=alls=8\" "
                          "-f lavfi -i \"anoisesrc=sample_rate=44100:duration=40:amplitude=0.3:seed=7\" "
                          "-c:v msmpeg4 -vtag DIV3 -g 250 -q:v 4 -c:a libmp3lame -b:a 128k -ac 2"),
       {"-c", "div3", "-h", "512", "-v", "384", "-r", "25"}},
  };
  const std::string vtest = realFootage("vtest.avi"), film = realFootage("Megamind.avi");
  if (!vtest.empty()) {
    clips.push_back({"vtest", cachedClip("real-vtest-mp3.avi",
                                         "-i " + shellQuote(vtest) +
                                             " -f lavfi -i \"anoisesrc=sample_rate=44100:amplitude=0.2:seed=3\" "
                                             "-map 0:v -map 1:a -c:v copy -c:a libmp3lame -b:a 128k -shortest"),
                     {"-c", "div3"}});
  }
  if (!film.empty()) {
    clips.push_back({"megamind", cachedClip("real-megamind-xvid-mp3.avi",
                                            "-i " + shellQuote(film) +
                                                " -c:v libxvid -q:v 4 -g 100 -c:a libmp3lame -b:a 128k"),
                     {"-c", "xvid"}});
  }
  return clips;
}

double durationOf(const std::string& path) {
  return std::stod(runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuote(path)).output);
}

TEST(TimelineMemory, FlatOnHugeHoles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory is no measure of the program's";
#endif
  for (const HoledClip& c : holedClips()) {
    const Bytes clip = readFileBytes(c.path);
    const std::string name = std::string("memory-") + c.name;
    const std::string head = sparseCopy(name + "-head.avi", clip, 0, 6 * kGiB);
    const std::string hole = sparseCopy(name + "-hole.avi", clip, clip.size() / 2, kGiB);
    std::vector<std::string> headArgs = {head, scratchPath(name + "-head-preview.avi"), "-l", "-a"};
    headArgs.insert(headArgs.end(), c.codec.begin(), c.codec.end());
    const long headPeak = peakKb(headArgs);
    const long holePeak = peakKb({hole, scratchPath(name + "-hole-preview.avi"), "-l", "-a"});
    EXPECT_GT(headPeak, 0) << c.name;
    EXPECT_LT(headPeak, kPeakLimitKb) << c.name;
    EXPECT_GT(holePeak, 0) << c.name;
    EXPECT_LT(holePeak, kPeakLimitKb) << c.name;
  }
}

// A hole that would hold hours of this stream is filled with one hour, and
// the report says so; also where the picture time stamps count it (their
// clock turns many times in it).
TEST(TimelineMemory, HoleOfHoursFilledWithAnHour) {
  for (const HoledClip& c : holedClips()) {
    const std::string path = c.path;
    const std::string hole = sparseCopy(std::string("hours-") + c.name + ".avi", readFileBytes(path),
                                        readFileBytes(path).size() / 2, 4 * kGiB);
    const std::string out = scratchPath(std::string("hours-") + c.name + "-preview.avi");
    const CommandResult run = runKinotrail({hole, out, "-l", "-a"});
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_TRUE(contains(run.output, "; 1 hole held more than an hour and was filled with an hour")) << c.name
                                                                                                      << run.output;
    EXPECT_NEAR(durationOf(out), 3600.0 + durationOf(path), 2.0) << c.name;
  }
}

}  // namespace
