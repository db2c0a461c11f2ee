// SPDX-License-Identifier: GPL-2.0-or-later
// Where the preview goes: the null device, a file behind a symbolic link, a
// file its owner may not write. Run end to end through the binary.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

const std::vector<std::string> kSize = {"-h", "320", "-v", "240"};

// Two seconds of video chunks, a keyframe every 25; the first a real one,
// as the run checks that its keyframes decode.
Bytes smallInput() {
  ChunkFixture f;
  f.zeros(16);
  for (int i = 0; i < 50; ++i) {
    if (i == 0) {
      f.chunk("00dc", realDiv3Keyframe(320, 240));
    } else if (i % 25 == 0) {
      f.key(300);
    } else {
      f.delta(100);
    }
  }
  return f.bytes();
}

std::string commandLine(const std::string& binary, const std::vector<std::string>& args) {
  std::string line = shellQuote(binary);
  for (const auto& arg : args) line += " " + shellQuote(arg);
  return line;
}

// The preview the input gives at an ordinary new path.
Bytes plainPreview(const std::string& input) {
  const std::string out = scratchPath("output-target-plain.avi");
  std::vector<std::string> args = {input, out};
  args.insert(args.end(), kSize.begin(), kSize.end());
  const CommandResult run = runKinotrail(args);
  EXPECT_EQ(run.status, 0) << run.output;
  return readFileBytes(out);
}

bool isCharacterDevice(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

struct RemovedAtEnd {
  std::string dir;
  ~RemovedAtEnd() { runCommand("rm -rf " + shellQuote(dir)); }
};

}  // namespace

// A preview thrown away and a report thrown away lose nothing: the null
// device is neither the report to keep apart from nor a file to replace.
TEST(OutputTarget, PreviewAndReportBothOnTheNullDevice) {
  const std::string input = saveScratch("output-null.avi", smallInput());
  std::vector<std::string> args = {input, "/dev/null"};
  args.insert(args.end(), kSize.begin(), kSize.end());
  const CommandResult run = runCommand(commandLine(KINOTRAIL_BINARY, args) + " </dev/null >/dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(isCharacterDevice("/dev/null"));
}

// An output name that is a symbolic link keeps being one: the preview
// replaces the file the link leads to.
TEST(OutputTarget, ASymbolicLinkStaysALink) {
  const std::string input = saveScratch("output-link-input.avi", smallInput());
  const Bytes expected = plainPreview(input);
  const std::string target = saveScratch("output-link-target.avi", Bytes(5000, 7));
  const std::string link = scratchPath("output-link.avi");
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::vector<std::string> args = {input, link};
  args.insert(args.end(), kSize.begin(), kSize.end());
  const CommandResult run = runKinotrail(args);
  ASSERT_EQ(run.status, 0) << run.output;
  struct stat status {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(readFileBytes(target), expected);
}

// A file its owner may not write is not replaced, though the directory
// would let it be; one the owner may write is. Root may write any file, so
// the run is made as an unprivileged user when the tests run as root.
TEST(OutputTarget, AFileTheUserMayNotWriteIsNotReplaced) {
  std::string prefix;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody to run as";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    prefix = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) + " --clear-groups ";
  }
  // A directory of that user's own, open to it from /tmp down, with a copy
  // of the binary: the build tree may lie where it cannot reach.
  char dirTemplate[] = "/tmp/kinotrail-owner-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const RemovedAtEnd removed{dir};
  const std::string binary = dir + "/KinotrailC";
  const std::string input = dir + "/input.avi";
  const Bytes inputBytes = smallInput();
  ASSERT_EQ(runCommand("cp " + shellQuote(KINOTRAIL_BINARY) + " " + shellQuote(binary)).status, 0);
  ChunkFixture().raw(inputBytes).save(input);
  ::chmod(dir.c_str(), 0755);
  ::chmod(input.c_str(), 0644);
  const Bytes expected = plainPreview(input);

  struct Case {
    const char* name;
    mode_t mode;
    int status;
    bool replaced;
  };
  const Case cases[] = {
      {"read-only.avi", 0444, 1, false},
      {"writable.avi", 0644, 0, true},
  };
  for (const auto& c : cases) {
    const std::string out = dir + "/" + c.name;
    const Bytes old(5000, 9);
    ChunkFixture().raw(old).save(out);
    ASSERT_EQ(::chown(out.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(dir.c_str(), uid, gid), 0);
    std::vector<std::string> args = {input, out};
    args.insert(args.end(), kSize.begin(), kSize.end());
    const CommandResult run =
        runCommand("cd " + shellQuote(dir) + " && " + prefix + commandLine(binary, args) + " </dev/null");
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
    if (c.replaced) {
      EXPECT_EQ(readFileBytes(out), expected) << c.name;
    } else {
      EXPECT_TRUE(contains(run.output, "Create output file " + out + " failed.")) << c.name << "\n" << run.output;
      EXPECT_EQ(readFileBytes(out), old) << c.name;
    }
  }
}
