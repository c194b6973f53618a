#!/usr/bin/env bash
# Line and branch coverage of the native layers (logic/, plugin/, channel/,
# client/) under the whole test suite: builds the `coverage` preset (gcov
# counters, no optimisation) into build/coverage, runs every test there and
# reports each folder with gcovr. Installs gcovr when it is missing. Takes a
# while: everything is built a third time. Usage: scripts/coverage.sh
# [--no-build] (report the counters of the last run again);
# KELVO_COVERAGE_CTEST_ARGS passes more arguments to ctest (e.g. "-R logic").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
if ! command -v gcovr >/dev/null 2>&1; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends gcovr >/dev/null
fi

build=build/coverage
if [ "${1:-}" != --no-build ]; then
  cmake --preset coverage -DKELVO_WERROR=ON >/dev/null
  cmake --build --preset coverage -j "$(nproc)"
  # Counters of an earlier run would add to this one's.
  find "$build" -name '*.gcda' -delete
  mkdir -p "$build/test-tmp"
  # shellcheck disable=SC2086 # extra ctest arguments, split on purpose
  TMPDIR="$PWD/$build/test-tmp" ctest --preset coverage -j "$(nproc)" ${KELVO_COVERAGE_CTEST_ARGS:-} || {
    echo "coverage: some tests failed; the figures below are of this run" >&2
  }
fi

# One summary per folder: lines and branches of that folder's sources only.
# Branches the compiler adds for exceptions are left out: they are not
# decisions in our code.
for folder in logic plugin channel client; do
  echo "== $folder/ =="
  gcovr --root . --object-directory "$build" --filter "$folder/" \
    --exclude-throw-branches --exclude-unreachable-branches \
    --gcov-ignore-parse-errors --print-summary --txt "$build/coverage-$folder.txt" \
    2>/dev/null | grep -E '^(lines|branches):'
done
echo "per-file tables: $build/coverage-<folder>.txt"
