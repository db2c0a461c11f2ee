// SPDX-License-Identifier: GPL-2.0-or-later
// The bracket around a codec call: while it is open, the process's standard
// output goes to the file "outbug.txt" in the current directory, created or
// emptied by each bracket, so that the file holds what the most recent
// bracketed call printed. Closing it gives standard output back exactly as it
// was (a console, a file or a pipe the user chose). With no descriptor left
// for a copy of standard output, the bracket leaves it as it is.
#pragma once

#include <memory>
#include <string>

constexpr char kCodecOutputFile[] = "outbug.txt";

// Names a file that the codec's output must never land in, whatever path
// leads to it: the run's input, which may itself be called "outbug.txt".
// A negative descriptor protects nothing.
void protectFromCodecOutput(int fd);

// The codec log file held open for a series of brackets (one search), so
// that a bracket only has to empty it rather than open it anew.
class CodecOutputLog {
 public:
  // Opens the file as a bracket would, or /dev/null where it may not be used.
  explicit CodecOutputLog(const char* path = kCodecOutputFile);
  ~CodecOutputLog();
  CodecOutputLog(const CodecOutputLog&) = delete;
  CodecOutputLog& operator=(const CodecOutputLog&) = delete;

  int fd() const { return fd_; }
  // Empties the file if anything was written to it since it was last emptied.
  void empty();

 private:
  int fd_ = -1;
  bool file_ = false;  // a regular file, not /dev/null
};

class CodecOutputBracket {
 public:
  // Flushes standard output and points it at the file. Only a regular file
  // with a single link is used, never through a symbolic link and never a
  // protected file; in
  // every other case what the codec prints is discarded.
  explicit CodecOutputBracket(const char* path = kCodecOutputFile);
  // The same with a log file held open by the caller.
  explicit CodecOutputBracket(CodecOutputLog& log);
  // Flushes and restores the standard output of before.
  ~CodecOutputBracket();

  CodecOutputBracket(const CodecOutputBracket&) = delete;
  CodecOutputBracket& operator=(const CodecOutputBracket&) = delete;

 private:
  void redirectTo(CodecOutputLog& log);

  std::unique_ptr<CodecOutputLog> ownLog_;  // for a bracket on its own
  int savedOutput_ = -1;   // a duplicate of the descriptor stdout had
  bool redirected_ = false;
};

// Text a codec prints goes through here. On a thread that holds a
// CodecOutputCapture it is kept by the capture; elsewhere it goes to standard
// output, and so into "outbug.txt" while a bracket is open. Decoders on
// several threads can thus each keep their own text while only one thread
// owns standard output.
void printCodecText(const char* text);

class CodecOutputCapture {
 public:
  CodecOutputCapture();
  ~CodecOutputCapture();
  CodecOutputCapture(const CodecOutputCapture&) = delete;
  CodecOutputCapture& operator=(const CodecOutputCapture&) = delete;

  // What was printed on this thread since the capture began or was last taken.
  std::string take();

 private:
  friend void printCodecText(const char* text);
  void keep(const char* text) { text_ += text; }

  std::string text_;
  CodecOutputCapture* outer_;
};
