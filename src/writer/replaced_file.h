// SPDX-License-Identifier: GPL-2.0-or-later
// A new file that takes the place of the file at a path only when it is
// committed. Until then it has no name: it is made with O_TMPFILE in the
// directory of the path (where that is not supported, under a short hidden
// name there, ".kt-PID-N.tmp"), so that a run that ends early leaves nothing
// and the older file stays as it was.
//
// The commit gives it a short temporary name and swaps it with the older
// file in one step (renameat2 with RENAME_EXCHANGE), then removes the older
// file, now under the temporary name. Where nothing is there yet, or where
// the file system cannot exchange, it is renamed onto the name. The swap
// never makes ext4 flush the new file first, as renaming onto an existing
// file does. Nothing is synced to disk.
//
// While the new file is written, the older file's pages are let go of the
// page cache on a thread of their own (its bytes stay as they are): the new
// file's pages then take their place, as they would after a removal, rather
// than memory the system must find anew. Measured on a virtual machine
// whose free memory goes back to its host, that is what made replacing a
// 1 GiB preview cost twice as much as writing a fresh one.
//
// Every step addresses the file by its descriptor and the directory by its
// own, never by the full path; a new file has mode 0666 less the umask. A
// path that is a symbolic link keeps the link: the file it leads to is
// replaced.
//
// A kill (SIGKILL, a power cut) inside the commit can leave temporary names
// behind, and, between the two swaps of a pair, a new preview beside the
// older sheet. Before the swaps of a pair a small record of the commit is
// written under a temporary name of its own (".kt-PID-commit.tmp"). The
// next run that makes a file in that directory removes every temporary
// name whose process is gone (no process of that PID, or one started after
// the name was made), and where the record shows a pair half swapped, it
// swaps the rest first, so that the pair is whole again.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Makes the new file for `path`. False with errno set when it cannot be
  // made (the directory is missing or not writable, the name is too long)
  // or could never take the older file's place (EPERM: the older file is
  // immutable or append-only, or the directory append-only).
  bool create(const std::string& path);
  // The new file's descriptor, -1 when there is none.
  int fd() const { return fd_; }
  bool pending() const { return fd_ >= 0; }
  // Closes the new file and removes whatever name it was given.
  void discard();
  // What create found of a run that was killed in its commit, a line each,
  // to be told; cleared by the call.
  std::vector<std::string> takeNotes() { return std::move(notes_); }

 private:
  friend bool commitReplacedFiles(const std::vector<ReplacedFile*>& files, std::string& failure,
                                  volatile sig_atomic_t* committed, std::string* failedPath);
  enum class Placed { No, Exchanged, Renamed, Linked };
  bool name(std::string& failure);
  bool place(std::string& failure);
  bool link(std::string& failure);
  void unplace();
  void settle();
  void forgetName();
  void letGoOfOlderPages();
  void awaitLetGo();

  int fd_ = -1;
  int dirFd_ = -1;
  std::string path_;         // as create was given it
  std::string directory_;    // as the path gave it, to see it has not moved
  std::string finalName_;    // the name within the directory
  std::string tempName_;     // the short temporary name, while one is given
  int slot_ = -1;            // its place in the table the signal handler reads
  Placed placed_ = Placed::No;
  bool renamedOverOlder_ = false;  // renamed onto a file that could not be swapped
  // The directory lets no name go (append-only): the file is never given a
  // temporary name, only its own, where none is yet.
  bool appendOnly_ = false;
  std::thread lettingGo_;          // letting go of the older file's cached pages
  ino_t newInode_ = 0;             // the new file's, once it is named
  std::vector<std::string> notes_;
};

// Commits the files together: each takes its name, then the older files are
// removed. When one cannot take its name, those already placed are put back
// and every older file stays; `failure` then says why. SIGINT, SIGTERM and
// SIGHUP are held back meanwhile, and two runs committing into the same
// directory take turns, so that their pairs of files never mix. On success
// `committed` (when given) is set before the signals are let through; on
// failure `failedPath` (when given) is the path of the file that could not
// take its name.
bool commitReplacedFiles(const std::vector<ReplacedFile*>& files, std::string& failure,
                         volatile sig_atomic_t* committed = nullptr, std::string* failedPath = nullptr);

// Removes every temporary name a pending file has; safe in a signal handler.
void removeReplacedFileNames();

// The calls the commit makes, replaceable by tests to show the fallbacks and
// failures (a file system without exchange, a rename that fails).
struct ReplaceCalls {
  int (*exchange)(int dirFd, const char* from, const char* to);  // renameat2 RENAME_EXCHANGE
  int (*rename)(int dirFd, const char* from, const char* to);
  bool unnamedFiles;  // O_TMPFILE is tried
};
ReplaceCalls& replaceCalls();
