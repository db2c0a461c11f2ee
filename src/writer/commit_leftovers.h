// SPDX-License-Identifier: GPL-2.0-or-later
// What a run killed inside its commit (writer/replaced_file.h) may leave in
// the directory, and how the next run there clears it.
//
// A file being committed has the temporary name ".kt-PID-N.tmp" for a
// moment (for the whole run where the file system cannot make unnamed
// files). Before the swaps of a pair, a record of the commit is written
// under ".kt-PID-commit.tmp": each file's inode, temporary name and own
// name, so that a pair a kill left half swapped (one new file in place, the
// other still under its temporary name) can be swapped whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// This process's temporary name with `tag` (".kt-PID-TAG.tmp").
std::string temporaryName(const std::string& tag);

// Errors of renameat2 RENAME_EXCHANGE that say the file system (or the
// kernel) cannot exchange names.
bool cannotExchange(int error);

// The tag of a commit's record.
constexpr char kCommitRecordTag[] = "commit";

struct RecordedFile {
  ino_t inode = 0;
  std::string temporaryName;
  std::string finalName;
};

// The bytes of a record of these files: per file its inode in decimal, its
// temporary name and its own name, each ended by a NUL byte.
std::string commitRecordBytes(const std::vector<RecordedFile>& files);
// The files a record's bytes give; those of a record cut short (by a kill
// while it was written) are left out.
std::vector<RecordedFile> parseCommitRecord(const std::string& bytes);

// Removes from the directory `dirFd` every temporary name whose process is
// gone: no process has the PID in the name, or the one that has it started
// after the name was made (the PID was reused). Where such a process left a
// record whose pair is half swapped, the rest is swapped in first. Returns a
// line for each such pair, to be told.
std::vector<std::string> clearKilledCommits(int dirFd);
