// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/trial_pool.h"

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

void TrialPool::plan(const std::vector<PictureSize>& sizes) {
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    plan_ = sizes;
    next_ = 0;
  }
  planChanged_.notify_all();
}

std::size_t TrialPool::plannedLeft() {
  std::lock_guard<std::mutex> hold(lock_);
  return planned() ? plan_.size() - next_ : 0;
}

bool TrialPool::planned() {
  while (next_ < plan_.size() && entries_.count(key(plan_[next_].width, plan_[next_].height)) != 0) ++next_;
  return next_ < plan_.size();
}

void TrialPool::work(std::size_t decoder) {
  // The worker's trials are guarded decodes, one after another.
  FaultGuardSpan guard;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    planChanged_.wait(hold, [this] { return stopping_ || planned(); });
    if (stopping_) return;
    // No memory to note a claim: this worker stops, and the size is left
    // to whoever asks for it.
    try {
      computePlanned(decoder, hold);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

void TrialPool::computePlanned(std::size_t decoder, std::unique_lock<std::mutex>& hold) {
  const PictureSize size = plan_[next_++];
  // Entries are never erased, so the reference outlives the unlocked decode.
  Entry& entry = entries_[key(size.width, size.height)];
  hold.unlock();
  // What a worker's decode throws (no memory) is thrown again to the one
  // who asks for the outcome.
  TrialOutcome made;
  std::exception_ptr failure;
  try {
    made = compute_(decoder, size.width, size.height);
  } catch (...) {
    failure = std::current_exception();
  }
  hold.lock();
  entry.outcome = std::move(made);
  entry.failure = failure;
  entry.done = true;
  outcomeDone_.notify_all();
}

TrialOutcome TrialPool::outcome(std::uint32_t width, std::uint32_t height) {
  if (!remembers_) return compute_(0, width, height);
  std::unique_lock<std::mutex> hold(lock_);
  const auto [found, claimed] = entries_.try_emplace(key(width, height));
  Entry& entry = found->second;
  if (claimed) {
    hold.unlock();
    TrialOutcome made = compute_(0, width, height);
    hold.lock();
    entry.outcome = std::move(made);
    entry.done = true;
  }
  // A worker has it: rather than wait idle, decode what is planned next.
  while (!entry.done) {
    if (planned()) {
      computePlanned(0, hold);
    } else {
      outcomeDone_.wait(hold);
    }
  }
  if (entry.failure) std::rethrow_exception(entry.failure);
  return entry.outcome;
}
