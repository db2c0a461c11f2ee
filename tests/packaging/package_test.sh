#!/usr/bin/env bash
# The Debian package of a build tree: cpack makes it (into a scratch
# directory, leaving the tree's own package alone); it holds the binary, the
# man page and the README; its dependencies name the FFmpeg libraries the
# binary loads at run time besides those dpkg-shlibdeps found; and the binary
# unpacked from it answers --version.
# Usage: package_test.sh BUILD_DIR MAN_PAGE VERSION
set -euo pipefail
build=$1 page=$2 version=$3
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
for path in ./usr/bin/KinotrailC ./usr/share/man/man1/KinotrailC.1.gz ./usr/share/doc/kinotrail/README.md; do
  grep -q " $path\$" <<<"$listing" || fail "$path not in the package: $listing"
done

dpkg-deb -x "$deb" "$scratch/root"
gzip -dc "$scratch/root/usr/share/man/man1/KinotrailC.1.gz" | cmp -s - "$page" || fail "the packaged man page is not $page"
answer=$("$scratch/root/usr/bin/KinotrailC" --version) || fail "--version of the unpacked binary exits $?: $answer"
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
