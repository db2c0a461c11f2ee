// SPDX-License-Identifier: GPL-2.0-or-later
// Real clips made by ffmpeg at test time, damage done to them inside a test,
// and the programs that judge our previews (ffprobe, ffmpeg) and ourselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"

struct CommandResult {
  int status = -1;     // exit status, or 128 + signal number
  std::string output;  // standard output and standard error together
};

// Runs a shell command line and collects what it prints.
CommandResult runCommand(const std::string& commandLine);
// Quotes one argument for the shell.
std::string shellQuote(const std::string& text);

// The MD5 framemd5 gives each packet of the streams `map` selects (ffmpeg
// -map arguments, and -c copy for packets as stored), in output order.
std::vector<std::string> framemd5s(const std::string& path, const std::string& map);

// Runs the KinotrailC binary with these arguments (each quoted).
CommandResult runKinotrail(const std::vector<std::string>& args);

// Makes (once per build tree) the clip `name` with
// `ffmpeg -y -v error <ffmpegArgs> <path>` and returns its path.
std::string cachedClip(const std::string& name, const std::string& ffmpegArgs);

// Makes (once per build tree) the clip `name` with
// `mencoder <source> <mencoderArgs> -o <path>` and returns its path; and
// whether mencoder is there to make one.
std::string cachedMencoderClip(const std::string& name, const std::string& source, const std::string& mencoderArgs);
bool mencoderInstalled();

// The standard damaged-download test clip: MS MPEG-4 v3 video 512x384 at 25
// fps (keyframe every 25 frames, low quantizer), 8 s, with MP3 audio at
// 128 kbit/s 44100 Hz.
std::string div3Mp3Clip();

// A real MS MPEG-4 v3 keyframe of a black picture of the size (531 bytes at
// 320 x 240), made by ffmpeg: for fixtures whose other chunks are filler, so
// that the run's check that its keyframes decode passes on one of them.
Bytes realDiv3Keyframe(int width, int height);

// One entry of an intact clip's own idx1, with the tag's absolute offset.
struct IndexedChunk {
  std::string tag;
  std::uint32_t flags = 0;
  std::uint32_t tagOffset = 0;
  std::uint32_t size = 0;
  bool keyframe() const { return (flags & 0x10) != 0; }
};
// Reads the idx1 of a complete AVI (offsets taken relative to "movi").
std::vector<IndexedChunk> readAviIndex(const std::string& path);

// Damage applied to a copy of a clip.
void truncateTo(Bytes& bytes, std::size_t size);
void zeroRange(Bytes& bytes, std::size_t offset, std::size_t count);

// ffprobe's view of one stream ("codec_name", "width", ...), or "" on failure.
std::string probeStreamField(const std::string& path, const std::string& streamSelector,
                             const std::string& field);
// The frame rate ffprobe gives the first video stream (its "n/d" read as a
// number), or 0 on failure.
double probeFrameRate(const std::string& path);
// Frames of the video stream that `ffmpeg -v error -i path -f null -` decodes,
// together with the error text it printed.
struct DecodeReport {
  int status = -1;
  int videoFrames = 0;
  std::string errors;
};
DecodeReport decodeWithFfmpeg(const std::string& path);

// The audio frames ffprobe decodes from the first audio stream: the time the
// container gives each (seconds) and the samples it holds.
struct AudioFrameTimes {
  std::vector<double> times;
  std::vector<long> samples;
  long sampleRate = 0;
};
AudioFrameTimes probeAudioFrames(const std::string& path);
// How far the container's time of a frame strays, at the most, from the
// first frame's time plus the samples decoded before it (seconds): what a
// player's sound drifts from its picture; -1 without frames.
double audioDrift(const AudioFrameTimes& frames);
// A packet of a file as ffprobe lists it: video or not, its keyframe flag,
// and where its bytes lie in the file.
struct ProbedPacket {
  bool video = false;
  bool keyframe = false;
  std::uint64_t pos = 0;
  std::uint64_t size = 0;
};
// The packets of every stream in ffprobe's order (decode order within a
// stream); lines that give no position are left out and counted in
// `unplaced` when it is given.
std::vector<ProbedPacket> packetsInFile(const std::string& path, std::vector<std::string>* unplaced = nullptr);

// The time of the first packet of a stream ("v:0", "a:0"), and the end of
// its last one (seconds); -1 when there is none.
double firstPacketTime(const std::string& path, const std::string& streamSelector);
double streamEndTime(const std::string& path, const std::string& streamSelector);
