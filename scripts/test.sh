#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the
# normal build and under AddressSanitizer + UndefinedBehaviorSanitizer; then
# runs the libFuzzer target over the channel decoders for 20 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in default asan; do
  echo "== $preset build =="
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done
echo "== channel codec fuzz target =="
scripts/fuzz.sh 20
