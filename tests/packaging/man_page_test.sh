#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The man page renders without a single groff warning and documents every
# switch that the program's usage text lists, and --help and --version.
# Usage: man_page_test.sh MAN_PAGE BINARY
set -euo pipefail
page=$1 binary=$2
fail() { echo "FAIL: $*"; exit 1; }

warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

usage=$("$binary" --help)
letters=$(sed -n 's/^"-\([A-Za-z]\)[ "].*/\1/p' <<<"$usage")
[ -n "$letters" ] || fail "no switches found in the usage text: $usage"
for letter in $letters; do
  grep -Eq "^\.BI? \\\\-$letter( |\$)" "$page" || fail "switch -$letter has no entry in $page"
done
for word in help version; do
  grep -q "^\.B \\\\-\\\\-$word\$" "$page" || fail "--$word has no entry in $page"
done
echo "PASS: $(wc -w <<<"$letters") switches, --help and --version documented"
