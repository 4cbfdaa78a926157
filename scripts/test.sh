#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds, runs ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset native
cmake --build --preset native
ctest --preset native
