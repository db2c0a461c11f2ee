// The preview file on disk. A preview is written to a temporary file next to
// the output and renamed onto the output's name only once it is complete, so
// a run that fails or is stopped leaves no half preview behind and an
// existing file of that name as it was. An output path that names a device,
// a FIFO or a socket is written directly: such a file cannot be replaced.
#pragma once

#include <string>

// Opens the preview for writing into fileHandles().output. Refuses, with a
// message and before any byte is written, an output that is the input or
// standard output under any name, a directory, or a place where no file can
// be created. A new file has mode 0666 less the umask.
bool openOutput(const std::string& path);

// Closes the output and gives the finished preview its name, in place of a
// file that was there. On failure the temporary file is removed and
// `failure` says why.
bool commitOutput(std::string& failure);

// Closes the output and removes the temporary file, if one is pending.
void discardOutput();

// From here on SIGINT, SIGTERM and SIGHUP remove a pending temporary file and
// end the process with status 1, and so does any exit before the commit.
void removeOutputOnExit();
