#!/usr/bin/env bash
# Installs what is missing, runs the libFuzzer target over the channel
# decoders for 20 seconds, then builds and runs every test twice: in the
# normal build and under AddressSanitizer + UndefinedBehaviorSanitizer. The
# test summary of the last build is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "== channel codec fuzz target =="
scripts/fuzz.sh 20
for preset in default asan; do
  echo "== $preset build =="
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done
