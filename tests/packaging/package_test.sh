#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package of a build tree: cpack makes it (into a scratch
# directory, leaving the tree's own package alone); it holds the binary, the
# man page, the README, the copyright file, a changelog whose latest entry
# is this version and the bash completion, and the short name kinotrail as
# links to the binary, the man page and the completion; its description
# tells the codecs and audio formats it keeps, and it recommends
# bash-completion; lintian finds no error and no
# warning in it; its dependencies name the FFmpeg libraries the binary loads
# at run time besides those dpkg-shlibdeps found; the binary unpacked from it
# answers --version, has no .comment section and, from a hardened build
# (HARDENED is ON), is a position-independent executable with read-only
# relocations bound at start-up, a stack protector and fortified libc calls.
# Usage: package_test.sh BUILD_DIR MAN_PAGE VERSION HARDENED
set -euo pipefail
build=$1 page=$2 version=$3 hardened=$4
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "kinotrail_${version}_$(dpkg --print-architecture).deb" ] || fail "named $deb"

listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/KinotrailC ./usr/share/man/man1/KinotrailC.1.gz ./usr/share/doc/kinotrail/README.md \
    ./usr/share/doc/kinotrail/copyright ./usr/share/doc/kinotrail/changelog.gz \
    ./usr/share/bash-completion/completions/KinotrailC; do
  grep -q " $path\$" <<<"$listing" || fail "$path not in the package: $listing"
done
for link in ./usr/bin/kinotrail:KinotrailC ./usr/share/man/man1/kinotrail.1.gz:KinotrailC.1.gz \
    ./usr/share/bash-completion/completions/kinotrail:KinotrailC; do
  grep -q "^l.* ${link%%:*} -> ${link#*:}\$" <<<"$listing" || fail "${link%%:*} is no link to ${link#*:}: $listing"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] || fail "recommends: $(dpkg-deb -f "$deb" Recommends)"
described=$(dpkg-deb -f "$deb" Description)
for said in kinotrail PCM AAC MP2 MP3 AC-3 H.264 'Motion JPEG' 'contact sheet'; do
  grep -qF -- "$said" <<<"$described" || fail "the description does not say $said: $described"
done

dpkg-deb -x "$deb" "$scratch/root"
gzip -dc "$scratch/root/usr/share/man/man1/KinotrailC.1.gz" | cmp -s - "$page" || fail "the packaged man page is not $page"
gzip -dc "$scratch/root/usr/share/doc/kinotrail/changelog.gz" >"$scratch/changelog"
logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) || fail "the changelog does not parse: $logged"
[ "$logged" = "$version" ] || fail "the changelog's latest entry is $logged, the package $version"
findings=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $findings"

binary=$scratch/root/usr/bin/KinotrailC
sections=$(readelf -S -W "$binary")
! grep -q ' \.comment ' <<<"$sections" || fail "the packaged binary has a .comment section"
if [ "$hardened" = ON ]; then
  grep -Eq '^ *Type: +DYN' <<<"$(readelf -h "$binary")" || fail "not a position-independent executable"
  dynamic=$(readelf -d -W "$binary")
  grep -Eq '\(FLAGS\) .*BIND_NOW' <<<"$dynamic" || fail "no immediate binding: $dynamic"
  grep -Eq '\(FLAGS_1\) .*PIE' <<<"$dynamic" || fail "not flagged PIE: $dynamic"
  grep -q GNU_RELRO <<<"$(readelf -l -W "$binary")" || fail "no read-only relocations"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "no stack protector"
  grep -Eq ' __[a-z0-9_]+_chk(@| |$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "no fortified libc call"
fi

answer=$("$binary" --version) || fail "--version of the unpacked binary exits $?: $answer"
[ "$("$scratch/root/usr/bin/kinotrail" --version)" = "$answer" ] || fail "kinotrail is not the same program"
pattern="^KinotrailC ${version//./\\.} \(built [0-9]{2}-[0-9]{2}-[0-9]{4}\), libavcodec ([0-9]+)\.[0-9]+\.[0-9]+\$"
[[ $answer =~ $pattern ]] || fail "--version says: $answer"
avcodec_major=${BASH_REMATCH[1]}

depends=$(dpkg-deb -f "$deb" Depends)
has() { grep -Eq "(^|, )$1( \(|,|\$)" <<<"$depends"; }
has "libavcodec$avcodec_major" || fail "no libavcodec$avcodec_major in Depends: $depends"
has 'libavutil[0-9]+' || fail "no libavutil in Depends: $depends"
has 'libswscale[0-9]+' || fail "no libswscale in Depends: $depends"
has libc6 || fail "dpkg-shlibdeps found nothing (no libc6) in Depends: $depends"
echo "PASS: $(basename "$deb"), Depends: $depends"
