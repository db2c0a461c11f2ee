#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) into build-fuzz and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Inputs that once broke a target (fuzz/regressions/TARGET/) are replayed
# first. The growing corpus is kept in build-fuzz/corpus/TARGET; whatever
# breaks a target is saved as build-fuzz/artifacts/TARGET-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(scanner header mp3 writer copy vol rate syntax matroska mp4 container)

KINOTRAIL_NEED_CLANG=1 KINOTRAIL_NO_BUILD=1 scripts/setup.sh
dir=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DKINOTRAIL_FUZZ=ON -DKINOTRAIL_TESTS=OFF >/dev/null
cmake --build "$dir" --target fuzzers -j"$(nproc)" >/dev/null

rm -rf "$dir/seeds"
"$dir/fuzz/make_seeds" "$dir/seeds"
mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"

# Sizes past two scanner windows (8192 bytes) reach the window overlaps.
max_len() { case $1 in scanner|copy|rate|matroska|container) echo 40000 ;; writer) echo 8192 ;; *) echo 4096 ;; esac; }
dict() { case $1 in matroska|container) echo fuzz/matroska.dict ;; *) echo fuzz/avi.dict ;; esac; }

failed=()
for t in "${targets[@]}"; do
  bin="$dir/fuzz/${t}_fuzzer"
  log="$dir/logs/$t.log"
  if compgen -G "fuzz/regressions/$t/*" >/dev/null; then
    if ! "$bin" fuzz/regressions/"$t"/* >"$dir/logs/$t-regressions.log" 2>&1; then
      echo "FAIL  $t: a saved regression input breaks it again (see $dir/logs/$t-regressions.log)"
      grep -E 'invariant broken|ERROR:|SUMMARY|Running:' "$dir/logs/$t-regressions.log" | head -n 8 || true
      failed+=("$t")
      continue
    fi
  fi
  mkdir -p "$dir/corpus/$t"
  if "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
      -dict="$(dict "$t")" -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
      "$dir/corpus/$t" "$dir/seeds/$t" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    echo "ok    $t: $runs runs in ${seconds}s, $cov, corpus $(ls "$dir/corpus/$t" | wc -l) inputs"
  else
    echo "FAIL  $t (log: $log)"
    grep -E 'invariant broken|ERROR:|SUMMARY|Test unit written|timeout' "$log" | head -n 8 || true
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that failed: ${failed[*]}"
  exit 1
fi
