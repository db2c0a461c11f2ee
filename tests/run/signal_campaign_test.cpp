// SPDX-License-Identifier: GPL-2.0-or-later
// Signals at random moments of a run with -t, over an older preview and
// sheet: each run leaves either both older files as they were (exit 1) or
// both new files whole (exit 0), and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// Starts the binary on `input` with -a -t and `more` into `output`, its
// console on /dev/null and its working directory `cwd`. The signals are
// blocked across the exec, so that one sent while the program loads waits
// for its handler.
pid_t start(const std::string& input, const std::string& output, const std::string& cwd,
            const std::vector<std::string>& more = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<const char*> argv = {KINOTRAIL_BINARY, input.c_str(), output.c_str(), "-a", "-t"};
    for (const std::string& arg : more) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    ::execv(KINOTRAIL_BINARY, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Runs as start does, sends `signal` after `delay` (none when signal is 0)
// and returns the wait status.
int runSignalled(const std::string& input, const std::string& output, const std::string& cwd, int signal,
                 std::chrono::microseconds delay) {
  const pid_t pid = start(input, output, cwd);
  if (signal != 0) {
    const timespec pause{static_cast<time_t>(delay.count() / 1000000), static_cast<long>(delay.count() % 1000000) * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(pid, signal);
  }
  return waitFor(pid);
}

bool isWholePng(const Bytes& bytes) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const std::uint8_t kEnd[8] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return bytes.size() > 16 && std::equal(kSignature, kSignature + 8, bytes.begin()) &&
         std::equal(kEnd, kEnd + 8, bytes.end() - 8);
}

TEST(SignalCampaign, EitherBothOlderFilesOrBothNewOnes) {
  const std::string input = div3Mp3Clip();
  const std::string cwd = scratchPath("signals.cwd");
  const std::string dir = scratchPath("signals");
  ::mkdir(cwd.c_str(), 0755);
  ::mkdir(dir.c_str(), 0755);
  const std::string output = dir + "/out.avi";
  const std::string sheet = dir + "/out.png";
  const Bytes olderPreview(5000, 1);
  const Bytes olderSheet(700, 2);

  // One undisturbed run gives the new files and the span of a run.
  const auto started = std::chrono::steady_clock::now();
  const int plain = runSignalled(input, output, cwd, 0, {});
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(WIFEXITED(plain) && WEXITSTATUS(plain) == 0);
  const Bytes newPreview = readFileBytes(output);
  const Bytes newSheet = readFileBytes(sheet);
  ASSERT_TRUE(isWholePng(newSheet));

  std::mt19937 random(20261224);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int stopped = 0, finished = 0;
  for (int run = 0; run < 40; ++run) {
    saveScratch("signals/out.avi", olderPreview);
    saveScratch("signals/out.png", olderSheet);
    const int signal = signals[random() % 3];
    const auto delay = std::chrono::microseconds(random() % (span.count() * 5 / 4 + 1));
    const int status = runSignalled(input, output, cwd, signal, delay);
    SCOPED_TRACE("run " + std::to_string(run) + ", signal " + std::to_string(signal) + " after " +
                 std::to_string(delay.count()) + " us");
    // A signal that comes before the run has set up its handling (at the
    // start of the process) ends it the default way, before it has made
    // anything: that counts as stopped, and must leave the same.
    const bool killedEarly = WIFSIGNALED(status) && WTERMSIG(status) == signal;
    ASSERT_TRUE(WIFEXITED(status) || killedEarly) << "ended by signal " << WTERMSIG(status);
    const int exit = killedEarly ? 1 : WEXITSTATUS(status);
    ASSERT_TRUE(exit == 0 || exit == 1) << exit;
    if (exit == 1) {
      ++stopped;
      EXPECT_EQ(readFileBytes(output), olderPreview);
      EXPECT_EQ(readFileBytes(sheet), olderSheet);
    } else {
      ++finished;
      EXPECT_EQ(readFileBytes(output), newPreview);
      EXPECT_EQ(readFileBytes(sheet), newSheet);
    }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"out.avi", "out.png"}));
  }
  // Moments spread over the run reach it both while it works and after.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(finished, 0);
}

}  // namespace
