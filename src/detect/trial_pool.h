// SPDX-License-Identifier: GPL-2.0-or-later
// The trials of a probe's keyframes, all made through here whatever the
// decoder. The search stays sequential: it asks for one outcome at a time,
// of the keyframe it has begun, and an outcome nobody has claimed yet is
// computed on the asking thread at once.
// With a decoder whose outcome depends on nothing but the size (see
// kDecompressorRepeatable) the pool remembers every outcome of the keyframe,
// and a few worker threads work out ahead the sizes the search tells it it
// expects to ask next; one a worker is computing is awaited. When they have
// none of those left, the workers decode the sizes planned for the keyframes
// foreseen to come next, in their order, whose outcomes stand once their
// searches begin. What
// was never asked for is dropped with its keyframe. With any other decoder
// the pool has no workers and remembers nothing: every trial is decoded when
// it is asked for, in the search's order. Workers that cannot start are done
// without. A remembered rejection that the decoder says stands for greater
// heights at its width (TrialOutcome::rejectedFrom) answers those sizes
// too, and nobody decodes them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/picture_size.h"

// What one decode at one size gave: all that is needed to judge the trial
// again, at either strictness.
// The pool keeps one for every size a probe call decodes, so the fields are
// packed small.
struct TrialOutcome {
  std::int32_t result = 0;
  std::uint32_t flatTotal = 0;
  float rowDiscontinuity = 0.0f;  // of an accepted picture (row_alignment.h)
  // The picture inside the padding of an accepted one (picture_padding.h).
  std::uint16_t pictureWidth = 0;
  std::uint16_t pictureHeight = 0;
  bool plainRightEdge = false;   // picture_padding.h: no evidence at that edge
  bool plainBottomEdge = false;
  bool nearlyRightEdge = false;  // picture_padding.h: nothing sure at that edge
  bool nearlyBottomEdge = false;
  bool measured = false;  // the picture's flatness was measured
  // Of a rejection: the height from which every height at the same width is
  // rejected as well, so that the pool answers them without a decode; 0
  // when it stands for its own size alone.
  std::uint32_t rejectedFrom = 0;
  std::string endText;  // what the codec printed during the trial's last call
};

// The result of an outcome asked for with no keyframe begun: a rejection.
constexpr std::int32_t kNoKeyframeBegun = -1;

// The keyframe trials decode, held by the pool while any decode of it runs.
using TrialPayload = std::shared_ptr<const std::vector<std::uint8_t>>;

class TrialPool {
 public:
  // Decodes `payload` at width x height with decoder `decoder`: 0 is the
  // asking thread's own, 1 to `workers` belong to the workers, one each.
  using Compute = std::function<TrialOutcome(std::size_t decoder, const std::vector<std::uint8_t>& payload,
                                             std::uint32_t width, std::uint32_t height)>;

  // `workers` threads beside the asking one, none unless the pool remembers.
  TrialPool(std::size_t workers, bool remembers, Compute compute);
  // Waits for the decodes under way; drops what was never asked for.
  ~TrialPool();
  TrialPool(const TrialPool&) = delete;
  TrialPool& operator=(const TrialPool&) = delete;

  bool remembers() const { return remembers_; }
  std::size_t workers() const { return workers_.size(); }

  // The keyframe the search asks about from now on; the keyframe before is
  // dropped (its decodes under way end unseen) and the plan is empty. A
  // payload foreseen comes with what its workers have found, and the ones
  // foreseen after it stay foreseen; the ones before it, or all when it was
  // not foreseen, are dropped.
  void begin(TrialPayload payload);
  // The search has ended: nothing more is decoded for its keyframe, and
  // its decodes under way have ended when this returns.
  void end();
  // A keyframe most likely begun after the one under way, and the sizes its
  // search will ask first.
  struct Foreseen {
    TrialPayload payload;
    std::vector<PictureSize> sizes;
  };
  // The keyframes most likely begun next, in the order they will be: the
  // workers decode their sizes in that order when the search's plan has
  // nothing left. Replaces the ones foreseen before; one foreseen already
  // (the same payload object) keeps its plan and what its workers found.
  void foresee(std::vector<Foreseen> keyframes);

  // The sizes the search expects to ask next, nearest first; replaces the
  // plan before. Only workers look at it.
  void plan(const std::vector<PictureSize>& sizes);
  // What the workers have left of the plan: its sizes from the first one
  // nobody has claimed on. A size the search took out of the plan's order
  // behind that one still counts (it is passed over when reached), which
  // keeps the count cheap enough to ask at every trial.
  std::size_t plannedLeft();
  // Of the keyframe begun.
  TrialOutcome outcome(std::uint32_t width, std::uint32_t height);

 private:
  struct Entry {
    bool done = false;
    TrialOutcome outcome;
    std::exception_ptr failure;  // what the decode threw instead
  };
  // A rejection that stands for every height from fromHeight up.
  struct StandingRejection {
    std::uint32_t fromHeight = 0;
    TrialOutcome outcome;
  };
  // One keyframe's trials; a decode under way holds its keyframe.
  struct Keyframe {
    TrialPayload payload;
    std::unordered_map<std::uint64_t, Entry> entries;  // claimed or done
    std::unordered_map<std::uint32_t, StandingRejection> rejections;  // by width
    std::vector<PictureSize> plan;
    std::size_t next = 0;
    std::size_t underWay = 0;  // decodes running
  };
  static std::uint64_t key(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint64_t>(width) << 32 | height;
  }
  void work(std::size_t decoder);
  // Claims and decodes the next planned size of `keyframe`, unlocked meanwhile.
  void computePlanned(std::size_t decoder, const std::shared_ptr<Keyframe>& keyframe,
                      std::unique_lock<std::mutex>& hold);
  // Advances the keyframe's plan past known sizes; true when one is left.
  static bool planned(Keyframe* keyframe);
  // The keyframe whose plan the workers serve next: the one begun, else
  // the first foreseen with sizes left; null when none has any.
  std::shared_ptr<Keyframe> plannedKeyframe();
  // The rejection that answers width x height without a decode, or null.
  static const TrialOutcome* standingRejection(const Keyframe& keyframe, std::uint32_t width, std::uint32_t height);
  // Records a decode's outcome in its entry.
  static void settle(Keyframe& keyframe, Entry& entry, std::uint32_t width, TrialOutcome outcome,
                     std::exception_ptr failure);

  Compute compute_;
  const bool remembers_;
  std::mutex lock_;
  std::condition_variable planChanged_;
  std::condition_variable outcomeDone_;
  std::shared_ptr<Keyframe> current_;
  std::vector<std::shared_ptr<Keyframe>> foreseen_;  // in the order they will be begun
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
