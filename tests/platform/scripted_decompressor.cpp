// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/scripted_decompressor.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "platform/codec_output.h"

namespace {

// A real access violation: a store to a page that allows no access.
void faultNow() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // With no page to store to, the signal is raised directly, so the decode still ends in SIGSEGV.
  if (page == MAP_FAILED) {
    ::raise(SIGSEGV);
    return;
  }
  *static_cast<volatile int*>(page) = 1;
}

// Recursion that cannot be turned into a loop: each level uses its frame
// after the call below it returns.
volatile int neverReached = -1;
int overrunStack(int depth) {
  // The depth counts up from 0 and never meets -1, but the volatile read keeps the compiler from
  // knowing that. At over 1 KiB a level, an 8 MiB stack is gone within about 8000 levels.
  if (depth == neverReached) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return overrunStack(depth + 1) + frame[0];
}

// Decompressors opened from one ScriptedCodec share its state, while the level of a run belongs to
// each instance.
class ScriptedDecompressor final : public Decompressor {
 public:
  explicit ScriptedDecompressor(std::shared_ptr<ScriptedCodec::State> state) : state_(std::move(state)) {}

  long query(const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) override { return say("query\n"); }
  long begin(const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) override { return say("begin\n"); }
  long end() override { return say("end\n"); }
  bool statesSize(const BITMAPINFOHEADER*, const void*) override { return state_->statesSize; }

  long decompress(std::uint32_t, const BITMAPINFOHEADER* in, const void*, const BITMAPINFOHEADER*,
                  void* picture) override {
    say("decompress\n");
    const auto width = static_cast<std::uint32_t>(in->biWidth);
    const auto height = static_cast<std::uint32_t>(in->biHeight);
    {
      // The size is recorded before the script answers, so a decode that faults still counts as a
      // trial. The lock ends with this block: the script runs without it, and a decode that never
      // returns cannot leave it held.
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->trials.push_back({width, height});
    }
    const long answer = state_->answer(width, height);
    if (answer == ScriptedCodec::kFault) faultNow();
    if (answer == ScriptedCodec::kStackOverflow) return overrunStack(0);
    if (answer == ICERR_OK) {
      // Without a painter the picture is plain black, so that what a probe
      // measures of it never depends on what the buffer held before.
      if (state_->painter) {
        state_->painter(static_cast<std::uint8_t*>(picture), width, height);
      } else {
        // Rows of 24-bit pixels are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes,
        // rounded up to 16.
        std::memset(picture, 0, static_cast<std::size_t>(width * 3 + 3) / 4 * 4 * height);
      }
    }
    return answer;
  }

  long runFrame(bool first, const BITMAPINFOHEADER* in, const void* data, std::uint32_t) override {
    if (!state_->runs) return ICERR_UNSUPPORTED;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // An empty frame counts as level 0 and its data is not read.
    const int level = in->biSizeImage > 0 ? bytes[0] : 0;
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->runFrames.push_back(first ? -level : level);
    }
    // The old picture is dropped before the script answers, so a run whose first frame is refused
    // has none and runPicture fails.
    if (first) runLevel_ = -1;
    const long answer = state_->answer(static_cast<std::uint32_t>(in->biWidth), static_cast<std::uint32_t>(in->biHeight));
    if (answer == ScriptedCodec::kFault) faultNow();
    // An accepted empty frame leaves the picture as it was: levels 40, then empty, still show 40.
    if (answer == ICERR_OK && in->biSizeImage > 0) runLevel_ = level;
    return answer;
  }

  long runPicture(const BITMAPINFOHEADER* out, void* picture) override {
    if (!state_->runs) return ICERR_UNSUPPORTED;
    if (runLevel_ < 0) return ICERR_ERROR;
    std::memset(picture, runLevel_, static_cast<std::size_t>(out->biWidth * 3 + 3) / 4 * 4 * out->biHeight);
    return ICERR_OK;
  }

 private:
  long say(const char* text) {
    if (state_->chatter) printCodecText(text);
    return ICERR_OK;
  }

  std::shared_ptr<ScriptedCodec::State> state_;
  int runLevel_ = -1;  // of the run's picture; none yet when negative
};

}  // namespace

ScriptedCodec::ScriptedCodec(fourcc handler, Answer answer) : handler_(handler) {
  state_->answer = std::move(answer);
  // Copied before the install below takes over the fourcc, for the destructor to put back.
  if (const DecompressorEntry* installed = findDecompressor(ICTYPE_VIDEO, handler)) previous_ = *installed;
  installDecompressor(ICTYPE_VIDEO, handler, entry());
}

DecompressorEntry ScriptedCodec::entry() const {
  DecompressorEntry entry;
  entry.name = L"scripted";
  entry.description = L"scripted test decompressor";
  entry.driver = L"scripted.drv";
  // The closure holds its own reference to the state, and reads refuse at each open, so
  // refuseToOpen works after installation too.
  entry.open = [state = state_]() -> std::unique_ptr<Decompressor> {
    if (state->refuse) return nullptr;
    return std::make_unique<ScriptedDecompressor>(state);
  };
  return entry;
}

// Installs over the first entry with the same state; previous_ stays as the constructor found it.
void ScriptedCodec::declareRepeatable() {
  DecompressorEntry repeatable = entry();
  repeatable.repeatable = true;
  installDecompressor(ICTYPE_VIDEO, handler_, std::move(repeatable));
}

std::vector<PictureSize> ScriptedCodec::trials() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->trials;
}

std::vector<int> ScriptedCodec::runFrames() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->runFrames;
}

// Codecs scripted under the same fourcc must go in reverse order, or the later one would put the
// earlier one's entry back.
ScriptedCodec::~ScriptedCodec() {
  if (previous_) {
    installDecompressor(ICTYPE_VIDEO, handler_, *previous_);
  } else {
    removeDecompressor(ICTYPE_VIDEO, handler_);
  }
}
