#!/usr/bin/env bash
# Builds sfxkit, packs the sample in examples/ into an installer and runs it in this terminal.
#
# The installer lands in build/native/demo/sfxkit-demo and runs from that folder, so the folder
# it offers (the relative "kvr") is build/native/demo/kvr. At a terminal it opens its full-screen
# interface; otherwise it runs in plain mode, reading keys from standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native
cmake --build --preset native --target mksfx sfx_stub

demo=build/native/demo
mkdir -p "$demo"
build/native/bin/mksfx -o "$demo/sfxkit-demo" \
  --licence examples/licence.txt --run welcome.sh -C examples/payload .
build/native/bin/mksfx --test "$demo/sfxkit-demo"

cd "$demo"
echo "Starting $demo/sfxkit-demo (install folder offered: $demo/kvr)"
exec ./sfxkit-demo
