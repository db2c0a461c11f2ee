// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the writer tests: an output file opened the way the run opens
// it, and a finished preview made of given chunks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/codec_table.h"
#include "writer/avi_writer.h"
#include "support/chunk_fixture.h"
#include "support/test_bytes.h"

// A fresh scratch file opened read-write and truncated, as the run's output.
struct WriterOutput {
  explicit WriterOutput(const std::string& name) : path(scratchPath(name)) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  }
  ~WriterOutput() {
    if (fd >= 0) ::close(fd);
  }
  WriterOutput(const WriterOutput&) = delete;
  WriterOutput& operator=(const WriterOutput&) = delete;

  Bytes bytes() const { return readFileBytes(path); }

  std::string path;
  int fd = -1;
};

// A finished 64 x 48 "div3" preview of these chunks, without audio, in
// segments of up to `segmentLimit` bytes; its path.
inline std::string writeFinishedPreview(const std::string& name,
                                        const std::vector<std::pair<ChunkKind, Bytes>>& chunks,
                                        std::uint64_t segmentLimit = kSegmentLimit) {
  WriterOutput out(name);
  AviWriter writer(out.fd, segmentLimit);
  writer.setCodec(kCodecDiv3);
  writer.setFrameSize(64, 48);
  writer.setFrameRate(25);
  writer.setAudioFormat(AudioFormat{});
  bool written = writer.writeHeader();
  for (const auto& [kind, bytes] : chunks) {
    written = writer.appendChunk(bytes.data(), static_cast<std::uint32_t>(bytes.size()), kind) && written;
  }
  if (!writer.finish() || !written) throw std::runtime_error("cannot write the preview " + out.path);
  return out.path;
}
