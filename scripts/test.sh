#!/usr/bin/env bash
# Installs what is missing, runs the libFuzzer targets (the channel
# decoders, the notepad format, the token layer against arbitrary token
# answers, its text and file decoders, the plug-in handler with arbitrary
# calls, the virtual token's commands) for 15 seconds each, then builds and runs
# every test twice: in the normal build and under AddressSanitizer +
# UndefinedBehaviorSanitizer, and after each run scans what the tests wrote
# (their output and logs, the virtual tokens' state files, the test
# folders) for the secrets the tests typed (scripts/secret-scan.sh). After
# the normal build's tests it builds the Debian packages and checks them
# unpacked (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "== fuzz targets: channel codec, notepad, token answers, decoders, plug-in calls, virtual token commands =="
scripts/fuzz.sh 15
for preset in default asan; do
  echo "== $preset build =="
  scripts/build.sh "$preset"
  # Temporary files of the tests go into the build tree, so the scan sees
  # what a test left behind there too.
  rm -rf "build/$preset/test-tmp"
  mkdir -p "build/$preset/test-tmp"
  TMPDIR="$PWD/build/$preset/test-tmp" ctest --preset "$preset" -j "$(nproc)"
  scripts/secret-scan.sh "build/$preset/Testing" "build/$preset/tests" "build/$preset/test-tmp"
  if [ "$preset" = default ]; then
    # The Debian packages from their own Release build, unpacked and checked
    # without installing them.
    echo "== Debian packages =="
    scripts/package-test.sh
  fi
done
