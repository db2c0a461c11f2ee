// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/hostile_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/test_bytes.h"

// Runs the tested binary through a shell under a time limit, and condenses what ffprobe and ffmpeg
// print about a file into a Judgement for tests to assert on. runBounded puts the bounded command
// into the caller's shell line; judge reads a file back, and expectReadable checks the result. The
// time limit, the copied binary and the loaded clip are function statics, made at first use and
// then shared by later calls in the process.
int timeLimitSeconds() {
  static const int limit = [] {
    const char* scale = std::getenv("KINOTRAIL_TIME_SCALE");
    // atoi gives 0 for text that is no number, and max lifts that and negatives to 1: a scale of 4
    // gives 120 s, "x" gives 30 s.
    const int factor = scale != nullptr ? std::max(1, std::atoi(scale)) : 1;
    return 30 * factor;
  }();
  return limit;
}

std::string brief(const std::string& text) { return text.size() > 1500 ? text.substr(0, 1500) + "..." : text; }

std::string workDir(const std::string& name) {
  const std::string dir = scratchPath(name + ".cwd");
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

namespace {

constexpr char kRunFromCopy[] = "RUN_COPY";
constexpr char kRun[] = "RUN";

// The binary copied (once) into the scratch directory, open to every user.
std::string copiedBinary() {
  static const std::string copy = [] {
    const std::string path = scratchPath("KinotrailC");
    const CommandResult copied = runCommand("cp " + shellQuote(KINOTRAIL_BINARY) + " " + shellQuote(path));
    // A throw leaves the static uninitialized, so the next call tries the copy again.
    if (copied.status != 0) throw std::runtime_error("cannot copy the binary: " + copied.output);
    ::chmod(path.c_str(), 0755);
    return path;
  }();
  return copy;
}

}  // namespace

CommandResult runBounded(const std::vector<std::string>& args, const std::string& cwd, const std::string& shell) {
  std::string line = shell;
  // RUN is a prefix of RUN_COPY, so the longer word is looked for first; otherwise "_COPY" would
  // stay behind the command.
  std::size_t at = line.find(kRunFromCopy);
  const bool fromCopy = at != std::string::npos;
  if (!fromCopy) at = line.find(kRun);
  std::string command = "timeout -k 5 " + std::to_string(timeLimitSeconds()) + " " +
                        shellQuote(fromCopy ? copiedBinary() : std::string(KINOTRAIL_BINARY));
  for (const auto& arg : args) command += " " + shellQuote(arg);
  // `shell` must hold one of the two words: with neither, `at` is npos and replace throws
  // std::out_of_range. Just the first occurrence is replaced; sizeof counts the closing NUL, hence
  // the -1.
  line.replace(at, fromCopy ? sizeof kRunFromCopy - 1 : sizeof kRun - 1, command);
  const std::string again = "kt() { timeout -k 5 " + std::to_string(timeLimitSeconds()) + " " +
                            shellQuote(KINOTRAIL_BINARY) + " \"$@\"; }; ";
  // The braces put the whole line behind the &&, so nothing in it runs in the wrong directory when
  // cd fails, even past a semicolon.
  return runCommand("cd " + shellQuote(cwd) + " && { " + again + line + "; }");
}

Judgement judge(const std::string& path) {
  Judgement j;
  const CommandResult probe =
      runCommand("timeout 60 ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of default=nw=1 " +
                 shellQuote(path));
  j.probeStatus = probe.status;
  j.probed = probe.output;
  // One line per decoded frame ("0, ..." video, "1, ..." audio); every other
  // line that is not a comment is a complaint.
  const CommandResult decode = runCommand("timeout 60 ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f framecrc -");
  j.decodeStatus = decode.status;
  std::istringstream lines(decode.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // rfind with position 0 is a prefix test. Lines of stream 1 are dropped uncounted, and what
    // belongs to neither stream lands in errors.
    if (line.rfind("0,", 0) == 0) {
      ++j.videoFrames;
    } else if (line.rfind("1,", 0) != 0) {
      j.errors += line + "\n";
    }
  }
  return j;
}

// The video stream is read as MS MPEG-4 v3 of the given size.
void expectReadable(const Judgement& j, int width, int height) {
  EXPECT_EQ(j.probeStatus, 0) << brief(j.probed);
  // The fields must stand next to each other in this order, and the last newline keeps a height of
  // 2400 from passing for 240.
  EXPECT_TRUE(contains(j.probed, "codec_name=msmpeg4v3\ncodec_type=video\nwidth=" + std::to_string(width) +
                                     "\nheight=" + std::to_string(height) + "\n"))
      << brief(j.probed);
  EXPECT_EQ(j.decodeStatus, 0) << brief(j.errors);
}

// Bytes and index come from the same path, so the index's offsets fit the bytes. The reference is
// const: a test damages a copy of its own.
const Clip& clip() {
  static const Clip loaded = [] {
    const std::string path = div3Mp3Clip();
    return Clip{readFileBytes(path), readAviIndex(path)};
  }();
  return loaded;
}
