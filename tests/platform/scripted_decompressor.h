// SPDX-License-Identifier: GPL-2.0-or-later
// A decompressor whose answers a test scripts: installed under a fourcc for
// the lifetime of a ScriptedCodec (what was installed before comes back
// afterwards), it answers every decode by the script and records the sizes
// asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/fourcc.h"
#include "common/picture_size.h"
#include "platform/codec_manager.h"

class ScriptedCodec {
 public:
  // Answers of the script besides the ICERR codes.
  static constexpr long kFault = 1;          // the decode raises SIGSEGV
  static constexpr long kStackOverflow = 2;  // the decode overruns its stack
  using Answer = std::function<long(std::uint32_t width, std::uint32_t height)>;
  using Painter = std::function<void(std::uint8_t* picture, std::uint32_t width, std::uint32_t height)>;

  ScriptedCodec(fourcc handler, Answer answer);
  ~ScriptedCodec();
  ScriptedCodec(const ScriptedCodec&) = delete;
  ScriptedCodec& operator=(const ScriptedCodec&) = delete;

  // Writes the picture of every accepted decode.
  void paintWith(Painter painter) { state_->painter = std::move(painter); }
  // Each call prints its name ("query\n", "begin\n", "decompress\n", "end\n").
  void chatter() { state_->chatter = true; }
  // ICOpen fails.
  void refuseToOpen() { state_->refuse = true; }
  // Declares the decompressor repeatable (kDecompressorRepeatable): the
  // script must then answer by the size alone and may be called from
  // several threads at once.
  void declareRepeatable();
  // Every payload states its own size (as a VOL header does).
  void declareStatesSize() { state_->statesSize = true; }
  // The sizes decoded, in the order the decodes began.
  std::vector<PictureSize> trials() const;
  // Decodes runs of frames (runFrame), each answered by the script; the
  // run's picture is one grey level, the first byte of the last non-empty
  // frame taken.
  void decodeRuns() { state_->runs = true; }
  // The frames runs were given, in order: their first byte, negated for
  // a run's first frame.
  std::vector<int> runFrames() const;

  struct State {
    Answer answer;
    Painter painter;
    bool chatter = false;
    bool refuse = false;
    bool statesSize = false;
    bool runs = false;
    std::mutex lock;  // over trials and runFrames
    std::vector<PictureSize> trials;
    std::vector<int> runFrames;
  };

 private:
  DecompressorEntry entry() const;

  fourcc handler_;
  std::optional<DecompressorEntry> previous_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};
