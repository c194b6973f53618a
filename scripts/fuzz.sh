#!/usr/bin/env bash
# Builds the libFuzzer target over the method channel's decoders with clang
# (the project itself builds with GCC) into build/fuzz, and runs it for a
# bounded time under AddressSanitizer + UndefinedBehaviorSanitizer, starting
# from the seeds in fuzz/corpus. Usage: scripts/fuzz.sh [SECONDS] (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

# Inputs that find new paths go to build/fuzz/corpus (kept between runs);
# fuzz/corpus is only read. A failing input is saved as build/fuzz/crash-*.
mkdir -p "$build/corpus"
log="$build/fuzz.log"
if ! "$build/channel_codec_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -artifact_prefix="$build/" "$build/corpus" fuzz/corpus >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "channel codec fuzz target failed; the whole log is $log" >&2
  exit 1
fi
tail -n 1 "$log"
