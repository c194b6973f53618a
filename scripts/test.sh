#!/usr/bin/env bash
# Installs what is missing, runs the libFuzzer targets (the channel
# decoders, the notepad format) for 20 seconds each, then builds and runs
# every test twice: in the normal build and under AddressSanitizer +
# UndefinedBehaviorSanitizer. The test summary of the last build is the
# last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "== fuzz targets: the channel codec, the notepad format =="
scripts/fuzz.sh 20
for preset in default asan; do
  echo "== $preset build =="
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done
