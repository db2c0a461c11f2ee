// SPDX-License-Identifier: GPL-2.0-or-later
// The run's output files: the preview and, with -t, its contact sheet. Each
// is made as a new file without a name (writer/replaced_file.h) and both
// take their names together at the end of the run, so that a run that fails
// or is stopped leaves neither and the older files as they were. An output
// path that names a device is written directly; a FIFO is refused, since
// the preview is written by position. The driver owns the run's outputs and
// hands them to the stages that write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"
#include "writer/replaced_file.h"

class PreviewOutput {
 public:
  // Tells `report` why an output is refused and what an earlier run left.
  explicit PreviewOutput(Report& report) : report_(report) {}
  // Closes the outputs and removes what is not committed.
  ~PreviewOutput();
  PreviewOutput(const PreviewOutput&) = delete;
  PreviewOutput& operator=(const PreviewOutput&) = delete;

  // Opens the preview for writing, then reached by descriptor(). Refuses,
  // telling the report why and before any byte is written, an output that is the
  // open input `inputFd` or standard output under any name, a directory, a
  // FIFO, or a place where no file can be created (with a line naming the
  // cause). A new file has mode 0666 less the umask.
  bool open(const std::string& path, int inputFd);

  // Whether open would take `path`, found by opening and discarding it, so
  // that a run can refuse an output it cannot write before its long stages;
  // refused with open's message. The question whether to replace an older
  // file is asked here, once: the later open does not ask it again.
  bool check(const std::string& path, int inputFd);

  // The open preview, which the writer writes and the contact sheet reads
  // back before it is committed; -1 when none is open.
  int descriptor() const;

  // Writes the contact sheet as a new file for `path`, committed with the
  // preview. Refuses, touching nothing, when `path` names one of the `keep`
  // files (the same file under any name); `failure` then says why.
  bool stageSheet(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  const std::vector<std::string>& keep, std::string& failure);
  // A sheet was asked for at `path` and none was made: at the commit an
  // older sheet there (none of the `keep` files) is removed, or a line says
  // that it stays, so that it never passes for the new preview's.
  void dropOlderSheet(const std::string& path, const std::vector<std::string>& keep);

  // Gives the finished preview, and a staged sheet with it, their names in
  // place of the files there. On failure neither is committed, the older
  // files stay, `failure` says why and `failedPath` (when given) names the
  // file that could not take its name. A signal after the commit ends the
  // process with status 0.
  bool commit(std::string& failure, std::string* failedPath = nullptr);

  // Closes the outputs and removes what is not committed.
  void discard();

 private:
  void removeDroppedSheet();

  Report& report_;
  ReplacedFile preview_;
  ReplacedFile sheet_;
  // A device written directly, not replaced.
  int device_ = -1;
  // The older sheet to remove at the commit, when one was asked for and
  // none made.
  std::string droppedSheet_;
  std::vector<std::string> droppedKeep_;
  // The output the user agreed to replace.
  std::string consentedPath_;
};

// From here on SIGINT, SIGTERM and SIGHUP remove what is not committed and
// end the process with status 1 (0 once the outputs are committed), and so
// does any exit before the commit. The three are unblocked, so that one held
// back since the process started is handled now. The handler reaches the
// files through what stays process-wide for it, as a handler can reach
// nothing else safely: the table of temporary names (writer/replaced_file.h)
// and whether the latest commit went through.
void removeOutputOnExit();
