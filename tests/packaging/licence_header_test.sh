#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file of the tree (C++, shell, CMake, the completion template,
# the CI entry point) names its licence in an SPDX line at its head: the
# first line, or the second after a "#!" line.
# Usage: licence_header_test.sh SOURCE_DIR
set -euo pipefail
root=$1
fail() { echo "FAIL: $*"; exit 1; }
tag='SPDX-License-Identifier: GPL-2.0-or-later'

files=()
while IFS= read -r -d '' file; do files+=("$file"); done < <(
  find "$root" \( -path "$root/.git" -o -path "$root/build*" \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.cmake' -o -name CMakeLists.txt \
       -o -name '*.in' -o -path "$root/.ci/*" \) -print0)
[ ${#files[@]} -gt 0 ] || fail "no source files under $root"

missing=()
for file in "${files[@]}"; do
  head=$(head -n 2 "$file")
  first=${head%%$'\n'*}
  [[ $first == '#!'* ]] && first=${head#*$'\n'}
  [[ $first == *"$tag"* ]] || missing+=("${file#"$root"/}")
done
[ ${#missing[@]} -eq 0 ] || fail "no '$tag' line at the head of: ${missing[*]}"
echo "PASS: ${#files[@]} source files name their licence"
