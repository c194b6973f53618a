#!/usr/bin/env bash
# Builds the libFuzzer targets over the method channel's decoders and over
# the notepad's readers with clang (the project itself builds with GCC) into
# build/fuzz, and runs each for a bounded time under AddressSanitizer +
# UndefinedBehaviorSanitizer, starting from its seeds (fuzz/corpus and
# fuzz/corpus_notepad). Usage: scripts/fuzz.sh [SECONDS] (default 20), the
# time each target runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

# run TARGET CORPUS SEEDS LOG WHAT: inputs that find new paths go to CORPUS
# (kept between runs); SEEDS is only read. A failing input is saved as
# build/fuzz/crash-*.
run() {
  local target="$1" corpus="$2" seeds="$3" log="$4" what="$5"
  mkdir -p "$corpus"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$build/" "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$what fuzz target failed; the whole log is $log" >&2
    exit 1
  fi
  tail -n 1 "$log"
}

run channel_codec_fuzz "$build/corpus" fuzz/corpus "$build/fuzz.log" "channel codec"
run notepad_fuzz "$build/corpus_notepad" fuzz/corpus_notepad "$build/notepad_fuzz.log" "notepad"
