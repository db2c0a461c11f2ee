// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers around the process's standard output and working directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/chunk_fixture.h"

// Sends standard output to a scratch file for its lifetime, as a user's
// redirection would; text() gives what reached the file so far.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string& name) : path_(scratchPath(name)) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string text() {
    std::fflush(stdout);
    return readText(path_);
  }
  static std::string readText(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Runs the test in a fresh scratch directory (where "outbug.txt" is made)
// and goes back afterwards.
class WorkInScratchDirectory {
 public:
  explicit WorkInScratchDirectory(const std::string& name) : path_(scratchPath(name)) {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) previous_ = here;
    ::mkdir(path_.c_str(), 0755);
    if (::chdir(path_.c_str()) != 0) path_.clear();
  }
  ~WorkInScratchDirectory() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) std::perror("chdir");
  }
  WorkInScratchDirectory(const WorkInScratchDirectory&) = delete;
  WorkInScratchDirectory& operator=(const WorkInScratchDirectory&) = delete;

  bool entered() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};
