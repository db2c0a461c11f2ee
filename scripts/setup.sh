#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the build and the tests need (only those
# missing), then configures and builds into ./build (or $BUILD_DIR).
#   KINOTRAIL_NEED_CLANG=1  also clang and its libFuzzer/sanitizer runtime
#   KINOTRAIL_NO_BUILD=1    install only
set -euo pipefail
cd "$(dirname "$0")/.."

# groff-base, dpkg-dev, file and lintian: the man page check and the Debian
# package (cpack's DEB generator runs dpkg-shlibdeps, which needs file; the
# package's test runs lintian on it).
# valgrind: the memcheck stage of pictures that libswscale converts.
# strace: the hostile cases that kill a run at a chosen call of its commit;
# e2fsprogs (chattr): those of append-only and immutable files.
# mkvtoolnix: Matroska files whose blocks are laced, as mkvmerge writes them.
# mencoder: the tests' files of another writer, which preloads its sound.
# procps (pgrep): the hostile case that stops a run it sees blocked.
# libavformat-dev: the muxer of Matroska/WebM previews.
# opencv-doc: real camera and film footage (its example clips), which tests
# and benches re-encode and damage.
# python3-jsonschema: the JSON report is checked against its schema.
packages=(cmake g++ make pkg-config libgtest-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  mkvtoolnix groff-base dpkg-dev file lintian valgrind strace e2fsprogs mencoder procps
  opencv-doc python3-jsonschema)
[ "${KINOTRAIL_NEED_CLANG:-0}" = 1 ] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

[ "${KINOTRAIL_NO_BUILD:-0}" = 1 ] && exit 0

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release ${CMAKE_EXTRA_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
