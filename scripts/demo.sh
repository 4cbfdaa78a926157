#!/usr/bin/env bash
# Builds sfxkit, packs the sample in examples/ into an installer and runs it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The demo arrives with the packer (mksfx)." >&2
exit 1
