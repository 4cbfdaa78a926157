#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds the Windows stub and the
# native tree, runs ctest (the Wine tests use the Windows stub).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

if [ -f platform/win32/CMakeLists.txt ]; then
  cmake --preset mingw
  cmake --build --preset mingw
fi

cmake --preset native
cmake --build --preset native
ctest --preset native
