#!/usr/bin/env bash
# Installs with apt-get every Debian package that building and testing sfxkit needs, when one is
# missing. Safe to run again: it does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  musl-tools zlib1g-dev libdeflate-dev libisal-dev libncurses-dev libcli11-dev libbz2-dev liblzma-dev
  nettle-dev
  zip unzip p7zip-full libarchive-tools zopfli python3 tmux
  g++-mingw-w64-x86-64 wine64 xvfb openbox xdotool imagemagick x11-utils
  osslsigncode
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
