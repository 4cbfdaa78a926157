#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing; builds the Windows stub, the
# native tree, the same tree with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz
# targets; runs each fuzz target briefly; then runs ctest on the native tree (the Wine tests use
# the Windows stub) and on the sanitized tree.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset mingw
cmake --build --preset mingw

cmake --preset native
cmake --build --preset native

cmake --preset asan
cmake --build --preset asan

cmake --preset fuzz
cmake --build --preset fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/inflate" "$scratch/walk" "$scratch/directory"
fuzz/walk_corpus.sh "$scratch/walk"
cp "$scratch/walk"/* "$scratch/directory"/
build/fuzz/bin/inflate_fuzzer -max_total_time=20 -max_len=4096 -artifact_prefix="$scratch/" "$scratch/inflate"
build/fuzz/bin/walk_fuzz -max_total_time=20 -artifact_prefix="$scratch/" "$scratch/walk"
build/fuzz/bin/central_directory_fuzz -max_total_time=20 -artifact_prefix="$scratch/" "$scratch/directory"

ctest --preset native
# The Windows stub is not sanitized: its Wine tests ran once, above.
ctest --preset asan -E '^wine\.'
