// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/clips.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/riff_tags.h"

#ifndef KINOTRAIL_BINARY
// Without a path from the build, the shell looks this bare name up on the PATH.
#define KINOTRAIL_BINARY "KinotrailC"
#endif
#ifndef KINOTRAIL_CLIP_DIR
// This fallback outlives a test run, so clips found here are used again by later runs.
#define KINOTRAIL_CLIP_DIR "/tmp/kinotrail-clips"
#endif

// The shell takes everything between single quotes literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'. An
// empty text gives '', which still counts as one argument.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult runCommand(const std::string& commandLine) {
  CommandResult result;
  // The parentheses let 2>&1 cover a whole compound line. A redirection inside the command line,
  // such as 2>/dev/null, still wins for its own command, and callers use that to keep messages out
  // of the output.
  const std::string full = "(" + commandLine + ") 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  // The status stays -1, which no finished command gives.
  if (pipe == nullptr) return result;
  std::array<char, 65536> buffer{};
  std::size_t got = 0;
  // The pipe is read to its end before pclose waits for the child; a child blocked on a full pipe
  // would not finish.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Common shells report a killed child the same way in their own exit status, so a crash reads
    // alike whether the command or the shell died: signal 11 gives 139.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

// Standard input is /dev/null, so a run that reads it meets the end of input instead of waiting on
// the terminal.
CommandResult runKinotrail(const std::vector<std::string>& args) {
  std::string line = shellQuote(KINOTRAIL_BINARY);
  for (const auto& arg : args) line += " " + shellQuote(arg);
  return runCommand(line + " </dev/null");
}

// The name alone is the cache key: a clip made with changed arguments needs a new name, or the old
// file is returned. ffmpegArgs goes to the shell unquoted so that it can hold many arguments; a
// caller quotes any path inside it. The temporary name ends in .avi because ffmpeg picks the
// container by the extension.
std::string cachedClip(const std::string& name, const std::string& ffmpegArgs) {
  ::mkdir(KINOTRAIL_CLIP_DIR, 0755);
  const std::string path = std::string(KINOTRAIL_CLIP_DIR) + "/" + name;
  struct stat status {};
  // An empty file does not count as a clip and is made again.
  if (::stat(path.c_str(), &status) == 0 && status.st_size > 0) return path;
  // Made under a temporary name so that a parallel test never sees half a clip.
  const std::string partial = path + ".part" + std::to_string(::getpid()) + ".avi";
  // One encoder thread: threaded encoders (slices, x264's frame threads)
  // write other bitstreams on machines of other core counts, and a clip
  // must be the same wherever the suite runs.
  const CommandResult made =
      runCommand("ffmpeg -nostdin -y -v error " + ffmpegArgs + " -threads 1 " + shellQuote(partial));
  if (made.status != 0) throw std::runtime_error("ffmpeg failed to make " + name + ": " + made.output);
  // Within one directory the rename swaps the file in at once. When two tests make the same clip,
  // each writes its own .part file, named by process id, and the later rename replaces one whole
  // clip with another.
  std::rename(partial.c_str(), path.c_str());
  return path;
}

// Caches by name as cachedClip does, but does not create the clip directory: it has to exist
// already, as it does once cachedClip has made the source.
std::string cachedMencoderClip(const std::string& name, const std::string& source, const std::string& mencoderArgs) {
  const std::string path = std::string(KINOTRAIL_CLIP_DIR) + "/" + name;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && status.st_size > 0) return path;
  const std::string partial = path + ".part" + std::to_string(::getpid()) + ".avi";
  const CommandResult made = runCommand("mencoder -really-quiet " + shellQuote(source) + " " +
                                        mencoderArgs + " -o " + shellQuote(partial) + " </dev/null");
  struct stat madeStatus {};
  // Success is judged by a non-empty output file, not by the exit status; the printed text goes
  // into the exception.
  if (::stat(partial.c_str(), &madeStatus) != 0 || madeStatus.st_size == 0) {
    throw std::runtime_error("mencoder failed to make " + name + ": " + made.output);
  }
  std::rename(partial.c_str(), path.c_str());
  return path;
}

// The shell's own lookup answers, with a non-zero status when it finds no such program.
bool mencoderInstalled() { return runCommand("command -v mencoder").status == 0; }

// 8 s at 25 fps make 200 pictures, with a keyframe at least every 25.
std::string div3Mp3Clip() {
  return cachedClip("div3-mp3-512x384.avi",
                    "-f lavfi -i testsrc2=size=512x384:rate=25:duration=8 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 "
                    "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3 -c:a libmp3lame -b:a 128k -ac 2");
}

// Expects one RIFF list with its movie list and idx1 at the top level, and throws when either is
// absent. The walk starts at 12, behind "RIFF", the size and "AVI ".
std::vector<IndexedChunk> readAviIndex(const std::string& path) {
  const Bytes bytes = readFileBytes(path);
  std::size_t movi = 0;
  std::size_t idx1 = 0;
  // Walk the top-level RIFF children: LIST movi and idx1.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string tag = tagAt(bytes, at);
    const std::uint32_t size = le32(bytes, at + 4);
    // This is the offset of the "movi" tag, 8 bytes into the list, because the index offsets count
    // from there: with "movi" at 2000, an entry offset of 4 means a chunk tag at 2004.
    if (tag == "LIST" && tagAt(bytes, at + 8) == "movi") movi = at + 8;
    if (tag == "idx1") idx1 = at;
    // A chunk's size leaves out its 8 header bytes and the pad byte that follows odd data; missing
    // either would put the walk off the next tag.
    at += 8 + riffPadded(size);
  }
  // Zero can mean "not found" because the walk begins at 12.
  if (movi == 0 || idx1 == 0) throw std::runtime_error("clip has no movi list or idx1: " + path);
  std::vector<IndexedChunk> chunks;
  // Each entry is 16 bytes: tag, flags, offset, size. The division drops an incomplete last one.
  const std::uint32_t entries = le32(bytes, idx1 + 4) / 16;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = idx1 + 8 + 16 * i;
    IndexedChunk chunk;
    chunk.tag = tagAt(bytes, at);
    chunk.flags = le32(bytes, at + 4);
    chunk.tagOffset = static_cast<std::uint32_t>(movi + le32(bytes, at + 8));
    chunk.size = le32(bytes, at + 12);
    chunks.push_back(chunk);
  }
  return chunks;
}

// The size is part of the cached name, so each picture size gets its own clip. The clip has a
// single frame, so its first "00dc" chunk is the keyframe.
Bytes realDiv3Keyframe(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string path = cachedClip("div3-black-keyframe-" + size + ".avi",
                                      "-f lavfi -i color=black:size=" + size +
                                          ":rate=25 -frames:v 1 -c:v msmpeg4 -vtag div3 -q:v 31");
  const Bytes bytes = readFileBytes(path);
  for (const IndexedChunk& c : readAviIndex(path)) {
    // The 8 bytes skipped are the chunk's tag and size; the result is the bare payload.
    if (c.tag == "00dc") return Bytes(bytes.begin() + c.tagOffset + 8, bytes.begin() + c.tagOffset + 8 + c.size);
  }
  throw std::runtime_error("no keyframe in " + path);
}

// Only shortens: a size beyond the end leaves the bytes as they are.
void truncateTo(Bytes& bytes, std::size_t size) {
  if (size < bytes.size()) bytes.resize(size);
}

// A range that runs past the end is zeroed up to the end, and the length of the bytes does not
// change.
void zeroRange(Bytes& bytes, std::size_t offset, std::size_t count) {
  for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i) bytes[i] = 0;
}

std::string probeStreamField(const std::string& path, const std::string& streamSelector,
                             const std::string& field) {
  const CommandResult probed =
      runCommand("ffprobe -v error -select_streams " + streamSelector + " -show_entries stream=" + field +
                 " -of default=noprint_wrappers=1:nokey=1 " + shellQuote(path));
  if (probed.status != 0) return "";
  // The line end is stripped below so that tests can compare the value exactly. Standard error is
  // part of this output too, so a message printed by a successful run would show up in the value.
  std::string value = probed.output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

double probeFrameRate(const std::string& path) {
  // Quiet: synthetic payloads make ffprobe's decoders complain.
  const std::string rate = runCommand("ffprobe -v quiet -select_streams v:0 -show_entries stream=r_frame_rate "
                                      "-of default=noprint_wrappers=1:nokey=1 " +
                                      shellQuote(path))
                               .output;
  // ffprobe prints a fraction, for example 30000/1001, which becomes about 29.97. Output without a
  // slash, or with a zero denominator as in 0/0, gives 0.
  const std::size_t slash = rate.find('/');
  if (slash == std::string::npos) return 0.0;
  const double denominator = std::atof(rate.c_str() + slash + 1);
  return denominator > 0.0 ? std::atof(rate.substr(0, slash).c_str()) / denominator : 0.0;
}

DecodeReport decodeWithFfmpeg(const std::string& path) {
  DecodeReport report;
  // This pass decodes every stream ffmpeg selects and serves for the status and the error text;
  // the frame count needs the second run.
  const CommandResult errors = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f null -");
  report.status = errors.status;
  report.errors = errors.output;
  // Standard error is dropped here so that atoi meets the number first. If the run fails,
  // videoFrames stays 0.
  const CommandResult counted = runCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1:nokey=1 " +
      shellQuote(path) + " 2>/dev/null");
  if (counted.status == 0) report.videoFrames = std::atoi(counted.output.c_str());
  return report;
}

namespace {

// The lines ffprobe prints, each split at its commas (empty fields dropped).
std::vector<std::vector<std::string>> probeRows(const std::string& arguments) {
  const CommandResult probed = runCommand("ffprobe -v quiet " + arguments + " -of csv=p=0");
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < probed.output.size()) {
    std::size_t end = probed.output.find('\n', at);
    if (end == std::string::npos) end = probed.output.size();
    std::vector<std::string> fields;
    std::size_t from = at;
    // The bound includes end so that the last field, which no comma closes, is taken too. Dropping
    // empty fields moves later ones to the left, so "0.5,,1152" gives two fields; callers check
    // the count before they use a position.
    while (from <= end) {
      std::size_t comma = probed.output.find(',', from);
      // A comma found beyond the line's end belongs to a later line.
      if (comma == std::string::npos || comma > end) comma = end;
      if (comma > from) fields.push_back(probed.output.substr(from, comma - from));
      from = comma + 1;
    }
    if (!fields.empty()) rows.push_back(fields);
    at = end + 1;
  }
  return rows;
}

}  // namespace

AudioFrameTimes probeAudioFrames(const std::string& path) {
  AudioFrameTimes frames;
  const std::string rate = probeStreamField(path, "a:0", "sample_rate");
  frames.sampleRate = std::atol(rate.c_str());
  for (const auto& row : probeRows("-select_streams a:0 -show_entries frame=pts_time,nb_samples " + shellQuote(path))) {
    // Skipping the whole row keeps times and samples the same length, which audioDrift relies on
    // when it reads both by one index.
    if (row.size() != 2 || row[0] == "N/A") continue;
    frames.times.push_back(std::atof(row[0].c_str()));
    frames.samples.push_back(std::atol(row[1].c_str()));
  }
  return frames;
}

double audioDrift(const AudioFrameTimes& frames) {
  if (frames.times.empty() || frames.sampleRate <= 0) return -1.0;
  double worst = 0.0;
  long decoded = 0;
  for (std::size_t i = 0; i < frames.times.size(); ++i) {
    // At 44100 Hz with 1152 samples a frame, the second frame is expected 0.0261 s after the
    // first; a container time of 0.0500 s after it is off by 0.0239 s.
    const double expected = frames.times.front() + static_cast<double>(decoded) / frames.sampleRate;
    const double off = frames.times[i] - expected;
    worst = std::max(worst, off < 0 ? -off : off);
    // Added after the comparison, since a frame starts where the samples before it end.
    decoded += frames.samples[i];
  }
  return worst;
}

namespace {

// Each packet's time (its pts, else its dts: AVI gives B-frames none) and
// duration, in file order.
std::vector<std::pair<double, double>> packetTimes(const std::string& path, const std::string& streamSelector) {
  std::vector<std::pair<double, double>> packets;
  const auto rows = probeRows("-select_streams " + streamSelector +
                              " -show_entries packet=pts_time,dts_time,duration_time " + shellQuote(path));
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    const std::string& time = row[0] != "N/A" ? row[0] : row[1];
    if (time == "N/A") continue;
    // A packet without a duration counts as 0 s long, so for streamEndTime it ends where it
    // starts.
    const double duration = row.size() > 2 && row[2] != "N/A" ? std::atof(row[2].c_str()) : 0.0;
    packets.emplace_back(std::atof(time.c_str()), duration);
  }
  return packets;
}

}  // namespace

double firstPacketTime(const std::string& path, const std::string& streamSelector) {
  const auto packets = packetTimes(path, streamSelector);
  return packets.empty() ? -1.0 : packets.front().first;
}

// Takes the largest end, because with reordered pictures the last packet in the file need not be
// the last one shown.
double streamEndTime(const std::string& path, const std::string& streamSelector) {
  double end = -1.0;
  for (const auto& packet : packetTimes(path, streamSelector)) end = std::max(end, packet.first + packet.second);
  return end;
}

// The map text goes to the shell unquoted, so it can carry several arguments.
std::vector<std::string> framemd5s(const std::string& path, const std::string& map) {
  const CommandResult run =
      runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " " + map + " -f framemd5 - 2>/dev/null");
  std::vector<std::string> md5s;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The sixth field; side data may follow it.
    std::istringstream parts(line);
    std::string field;
    // Each getline overwrites field, so after six rounds it holds the hash, behind stream, dts,
    // pts, duration and size. Any space after the comma stays in the string.
    for (int i = 0; i < 6 && std::getline(parts, field, ','); ++i) {
    }
    md5s.push_back(field);
  }
  return md5s;
}

std::vector<ProbedPacket> packetsInFile(const std::string& path, std::vector<std::string>* unplaced) {
  const CommandResult run =
      runCommand("ffprobe -v error -show_entries packet=codec_type,pos,size,flags -of csv=p=0 " + shellQuote(path));
  std::vector<ProbedPacket> packets;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string type, size, pos, flags;
    // ffprobe prints the fields in its own order, not in the order asked for: the size comes
    // before the position.
    std::getline(fields, type, ',');
    std::getline(fields, size, ',');
    std::getline(fields, pos, ',');
    std::getline(fields, flags, ',');
    // A position of "N/A" fails this digit test, which also keeps such text away from stoull,
    // where it would throw.
    if (pos.empty() || pos[0] < '0' || pos[0] > '9') {
      if (unplaced != nullptr) unplaced->push_back(line);
      continue;
    }
    packets.push_back({type == "video", flags.find('K') != std::string::npos, std::stoull(pos), std::stoull(size)});
  }
  return packets;
}
