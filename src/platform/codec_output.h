// The bracket around a codec call: while it is open, the process's standard
// output goes to the file "outbug.txt" in the current directory, created or
// emptied by each bracket, so that the file holds what the most recent
// bracketed call printed. Closing it gives standard output back exactly as it
// was (a console, a file or a pipe the user chose).
#pragma once

constexpr char kCodecOutputFile[] = "outbug.txt";

// Names a file that the codec's output must never land in, whatever path
// leads to it: the run's input, which may itself be called "outbug.txt".
// A negative descriptor protects nothing.
void protectFromCodecOutput(int fd);

class CodecOutputBracket {
 public:
  // Flushes standard output and points it at the file. Only a regular file
  // is used, never through a symbolic link and never a protected file; in
  // every other case what the codec prints is discarded.
  explicit CodecOutputBracket(const char* path = kCodecOutputFile);
  // Flushes and restores the standard output of before.
  ~CodecOutputBracket();

  CodecOutputBracket(const CodecOutputBracket&) = delete;
  CodecOutputBracket& operator=(const CodecOutputBracket&) = delete;

 private:
  int savedOutput_ = -1;   // a duplicate of the descriptor stdout had
  bool redirected_ = false;
};
