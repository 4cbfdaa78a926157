#!/usr/bin/env bash
# Installs with apt-get every Debian package that building and testing sfxkit needs, when one is
# missing. Safe to run again: it does nothing when all are present.
set -euo pipefail

# Each line says who needs its packages.
packages=(
  cmake ninja-build g++ pkg-config                       # build (pkg-config finds libdeflate)
  clang libclang-rt-14-dev                               # fuzz targets (libFuzzer)
  libgtest-dev                                           # unit tests
  zlib1g-dev libdeflate-dev                              # decoder tests and benchmarks, mksfx
  libncurses-dev                                         # terminal front end
  libcli11-dev libbz2-dev liblzma-dev nettle-dev         # mksfx
  osslsigncode                                           # mksfx --sign-cert, signing tests
  musl-tools                                             # the static POSIX stub
  zip unzip p7zip-full libarchive-tools zopfli python3   # archives made and checked in tests
  tmux                                                   # terminal tests
  g++-mingw-w64-x86-64                                   # Windows stub
  wine64 xvfb openbox xdotool x11-utils imagemagick      # Wine tests (xprop, screenshots)
  dpkg-dev file man-db lintian                           # package test: cpack, shlibdeps, man
  time                                                   # benchmarks
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
