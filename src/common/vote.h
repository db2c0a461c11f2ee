// SPDX-License-Identifier: GPL-2.0-or-later
// The vote shared by the resolution sweep and the audio vote: a finding is
// trusted once three results hold it.
#pragma once

#include <cstddef>
#include <vector>

constexpr std::size_t kVotesNeeded = 3;

// The first entry (in table order) that two or more other entries equal, or
// nullptr. Run after every addition, it always names the value just added.
template <typename Pair>
const Pair* findAgreement(const std::vector<Pair>& results) {
  for (std::size_t k = 0; k < results.size(); ++k) {
    std::size_t alike = 0;
    for (std::size_t l = 0; l < results.size(); ++l) {
      if (l != k && results[l] == results[k]) ++alike;
    }
    if (alike + 1 >= kVotesNeeded) return &results[k];
  }
  return nullptr;
}

// The fewest more results that may bring agreement: the votes needed less
// the most entries that hold one value.
template <typename Pair>
std::size_t fewestResultsToAgreement(const std::vector<Pair>& results) {
  std::size_t most = 0;
  for (std::size_t k = 0; k < results.size(); ++k) {
    std::size_t alike = 1;
    for (std::size_t l = k + 1; l < results.size(); ++l) {
      if (results[l] == results[k]) ++alike;
    }
    if (alike > most) most = alike;
  }
  return most >= kVotesNeeded ? 0 : kVotesNeeded - most;
}

// The value of every entry when there is at least one and all are equal, or
// nullptr: what a vote falls back on when the results run out early.
template <typename Pair>
const Pair* soleResult(const std::vector<Pair>& results) {
  if (results.empty()) return nullptr;
  for (const Pair& result : results) {
    if (!(result == results.front())) return nullptr;
  }
  return &results.front();
}
