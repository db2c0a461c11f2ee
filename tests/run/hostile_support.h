// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the hostile-input tests: runs of the binary under a time limit
// in a directory of their own, what ffprobe and ffmpeg make of a preview, and
// the real clip those tests damage.
#pragma once

#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

// A run that takes longer than this has hung: a preview of a few megabytes
// takes well under a second, and a search that finds no size in any of the
// 20 keyframes it visits a few seconds. KINOTRAIL_TIME_SCALE stretches the
// limit for builds that run slower by design (the sanitizer build, whose
// allocator maps fresh memory for each of the codec's many allocations).
int timeLimitSeconds();
constexpr int kTimedOut = 124;  // timeout's status when it had to stop the run

// The start of a long report, enough to tell what went wrong.
std::string brief(const std::string& text);

// A directory of the case's own to run in: detection writes the codec's
// output to a file in the current directory.
std::string workDir(const std::string& name);

// The default surroundings of a run: nothing on standard input.
constexpr char kPlainRun[] = "RUN </dev/null";

// Runs the binary with `args` in `cwd`, stopped at the time limit, within
// `shell`: a shell line in which RUN stands for the bounded command, whose
// status is the line's. RUN_COPY stands for it too, run from a copy of the
// binary in the scratch directory, for runs as another user, who may not
// reach the build tree. The shell function kt runs the binary again,
// bounded alike, with the arguments it is given.
CommandResult runBounded(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& shell = kPlainRun);

// What ffprobe and ffmpeg make of a preview.
struct Judgement {
  int probeStatus = -1;
  std::string probed;  // ffprobe's key=value lines of the streams
  int decodeStatus = -1;
  int videoFrames = 0;
  std::string errors;  // what ffmpeg printed besides the frame lines
};
Judgement judge(const std::string& path);

// The video stream is read as MS MPEG-4 v3 of the given size.
void expectReadable(const Judgement& j, int width, int height);

// The real clip and its chunks.
struct Clip {
  Bytes bytes;
  std::vector<IndexedChunk> index;
  Bytes payload(const IndexedChunk& c) const {
    return Bytes(bytes.begin() + c.tagOffset + 8, bytes.begin() + c.tagOffset + 8 + c.size);
  }
};
const Clip& clip();
