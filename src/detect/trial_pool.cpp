// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/trial_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "platform/fault_guard.h"

TrialPool::TrialPool(std::size_t workers, bool remembers, Compute compute)
    : compute_(std::move(compute)), remembers_(remembers) {
  if (!remembers_) return;
  workers_.reserve(workers);
  for (std::size_t i = 1; i <= workers; ++i) {
    // A thread that cannot start (no memory for its stack, a process
    // limit) leaves the search to the workers that did, or to the asking
    // thread alone: the answers are the same.
    try {
      workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

TrialPool::~TrialPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  planChanged_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TrialPool::begin(TrialPayload payload) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = std::find_if(foreseen_.begin(), foreseen_.end(),
                                    [&payload](const std::shared_ptr<Keyframe>& k) { return k->payload == payload; });
    if (found != foreseen_.end()) {
      current_ = *found;
      current_->plan.clear();
      current_->next = 0;
      // Now begun, or passed over: the workers leave those.
      foreseen_.erase(foreseen_.begin(), found + 1);
    } else {
      current_ = std::make_shared<Keyframe>();
      current_->payload = std::move(payload);
      // Foreseen wrongly.
      foreseen_.clear();
    }
  }
  planChanged_.notify_all();
}

void TrialPool::end() {
  std::unique_lock<std::mutex> hold(lock_);
  const std::shared_ptr<Keyframe> ended = std::move(current_);
  current_.reset();
  if (ended) outcomeDone_.wait(hold, [&ended] { return ended->underWay == 0; });
}

void TrialPool::foresee(std::vector<Foreseen> keyframes) {
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::shared_ptr<Keyframe>> foreseen;
    foreseen.reserve(keyframes.size());
    for (Foreseen& keyframe : keyframes) {
      const auto known = std::find_if(foreseen_.begin(), foreseen_.end(), [&keyframe](const std::shared_ptr<Keyframe>& k) {
        return k->payload == keyframe.payload;
      });
      if (known != foreseen_.end()) {
        foreseen.push_back(*known);
        continue;
      }
      foreseen.push_back(std::make_shared<Keyframe>());
      foreseen.back()->payload = std::move(keyframe.payload);
      foreseen.back()->plan = std::move(keyframe.sizes);
    }
    foreseen_ = std::move(foreseen);
  }
  planChanged_.notify_all();
}

std::shared_ptr<TrialPool::Keyframe> TrialPool::plannedKeyframe() {
  if (planned(current_.get())) return current_;
  for (const std::shared_ptr<Keyframe>& keyframe : foreseen_) {
    if (planned(keyframe.get())) return keyframe;
  }
  return nullptr;
}

void TrialPool::plan(const std::vector<PictureSize>& sizes) {
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!current_) return;
    current_->plan = sizes;
    current_->next = 0;
  }
  planChanged_.notify_all();
}

std::size_t TrialPool::plannedLeft() {
  std::lock_guard<std::mutex> hold(lock_);
  return planned(current_.get()) ? current_->plan.size() - current_->next : 0;
}

bool TrialPool::planned(Keyframe* keyframe) {
  if (keyframe == nullptr) return false;
  while (keyframe->next < keyframe->plan.size()) {
    const PictureSize size = keyframe->plan[keyframe->next];
    if (keyframe->entries.count(key(size.width, size.height)) == 0 &&
        standingRejection(*keyframe, size.width, size.height) == nullptr) {
      break;
    }
    ++keyframe->next;
  }
  return keyframe->next < keyframe->plan.size();
}

const TrialOutcome* TrialPool::standingRejection(const Keyframe& keyframe, std::uint32_t width, std::uint32_t height) {
  const auto found = keyframe.rejections.find(width);
  if (found == keyframe.rejections.end() || height < found->second.fromHeight) return nullptr;
  return &found->second.outcome;
}

void TrialPool::settle(Keyframe& keyframe, Entry& entry, std::uint32_t width, TrialOutcome outcome,
                       std::exception_ptr failure) {
  if (!failure && outcome.result != 0 && outcome.rejectedFrom > 0) {
    const auto [found, first] = keyframe.rejections.try_emplace(width);
    if (first || outcome.rejectedFrom < found->second.fromHeight) found->second = {outcome.rejectedFrom, outcome};
  }
  entry.outcome = std::move(outcome);
  entry.failure = std::move(failure);
  entry.done = true;
}

void TrialPool::work(std::size_t decoder) {
  // The worker's trials are guarded decodes, one after another.
  FaultGuardSpan guard;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    std::shared_ptr<Keyframe> keyframe;
    planChanged_.wait(hold, [this, &keyframe] {
      if (stopping_) return true;
      keyframe = plannedKeyframe();
      return keyframe != nullptr;
    });
    if (stopping_) return;
    // The search's own plan comes first. No memory to note a claim: this
    // worker stops, and the size is left to whoever asks for it.
    try {
      computePlanned(decoder, keyframe, hold);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

void TrialPool::computePlanned(std::size_t decoder, const std::shared_ptr<Keyframe>& keyframe,
                               std::unique_lock<std::mutex>& hold) {
  // Held for the decode: the keyframe may be dropped meanwhile.
  const std::shared_ptr<Keyframe> held = keyframe;
  const PictureSize size = held->plan[held->next++];
  // Entries are never erased, so the reference outlives the unlocked decode.
  Entry& entry = held->entries[key(size.width, size.height)];
  ++held->underWay;
  hold.unlock();
  // What a worker's decode throws (no memory) is thrown again to the one
  // who asks for the outcome.
  TrialOutcome made;
  std::exception_ptr failure;
  try {
    made = compute_(decoder, *held->payload, size.width, size.height);
  } catch (...) {
    failure = std::current_exception();
  }
  hold.lock();
  settle(*held, entry, size.width, std::move(made), failure);
  --held->underWay;
  outcomeDone_.notify_all();
}

TrialOutcome TrialPool::outcome(std::uint32_t width, std::uint32_t height) {
  std::unique_lock<std::mutex> hold(lock_);
  const std::shared_ptr<Keyframe> keyframe = current_;
  if (!keyframe) {
    TrialOutcome none;
    none.result = kNoKeyframeBegun;
    return none;
  }
  if (!remembers_) {
    hold.unlock();
    return compute_(0, *keyframe->payload, width, height);
  }
  const auto known = keyframe->entries.find(key(width, height));
  if (known == keyframe->entries.end() || !known->second.done) {
    // A size that a standing rejection covers is decoded by nobody, nor
    // waited for where a worker has begun it.
    if (const TrialOutcome* rejection = standingRejection(*keyframe, width, height)) return *rejection;
  }
  const auto [found, claimed] = keyframe->entries.try_emplace(key(width, height));
  Entry& entry = found->second;
  if (claimed) {
    hold.unlock();
    TrialOutcome made = compute_(0, *keyframe->payload, width, height);
    hold.lock();
    settle(*keyframe, entry, width, std::move(made), nullptr);
  }
  // A worker has it: rather than wait idle, decode what is planned next,
  // unless what was decoded meanwhile answers it.
  while (!entry.done) {
    if (const TrialOutcome* rejection = standingRejection(*keyframe, width, height)) return *rejection;
    if (planned(keyframe.get())) {
      computePlanned(0, keyframe, hold);
    } else {
      outcomeDone_.wait(hold);
    }
  }
  if (entry.failure) std::rethrow_exception(entry.failure);
  return entry.outcome;
}
