#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the project itself builds with GCC)
# into build/fuzz, and runs each for a bounded time under AddressSanitizer +
# UndefinedBehaviorSanitizer, starting from its seeds:
#   channel_codec_fuzz    the channel's message and method codecs (fuzz/corpus)
#   notepad_fuzz          the notepad's readers (fuzz/corpus_notepad)
#   token_answers_fuzz    the token layer's operations against arbitrary
#                         token answers (fuzz/corpus_token_answers)
#   decoders_fuzz         the token layer's message text, hexadecimal and
#                         encrypted file readers (fuzz/corpus_decoders)
#   plugin_call_fuzz      the plug-in handler with arbitrary method calls
#                         (fuzz/corpus_plugin_calls)
#   vtoken_commands_fuzz  the virtual token's command handler
#                         (fuzz/corpus_vtoken_commands)
# Each target's last libFuzzer line ("Done N runs in S second(s)") is
# printed. Usage: scripts/fuzz.sh [SECONDS] (default 15), the time each
# target runs; 15 s keeps the six runs at a minute and a half. A target whose
# memory passes 1 GB fails (an oom-* input is saved), however long the run:
# the targets stay far below it (the two that decode the channel's nested
# messages keep AddressSanitizer's allocation stacks short for that, see
# fuzz/short_allocation_stacks.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

# run TARGET CORPUS SEEDS LOG WHAT [DICTIONARY]: inputs that find new paths
# go to CORPUS (kept between runs); SEEDS is only read. A failing input is
# saved as build/fuzz/crash-* (or timeout-*, oom-*).
run() {
  local target="$1" corpus="$2" seeds="$3" log="$4" what="$5" dict=()
  if [[ $# -ge 6 ]]; then
    dict=(-dict="$6")
  fi
  mkdir -p "$corpus"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=4096 -artifact_prefix="$build/" "${dict[@]}" "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$what fuzz target failed; the whole log is $log" >&2
    exit 1
  fi
  echo "$target: $(tail -n 1 "$log")"
}

run channel_codec_fuzz "$build/corpus" fuzz/corpus "$build/fuzz.log" "channel codec"
run notepad_fuzz "$build/corpus_notepad" fuzz/corpus_notepad "$build/notepad_fuzz.log" "notepad"
run token_answers_fuzz "$build/corpus_token_answers" fuzz/corpus_token_answers \
  "$build/token_answers_fuzz.log" "token answers" fuzz/token_answers.dict
run decoders_fuzz "$build/corpus_decoders" fuzz/corpus_decoders "$build/decoders_fuzz.log" \
  "decoders"
run plugin_call_fuzz "$build/corpus_plugin_calls" fuzz/corpus_plugin_calls \
  "$build/plugin_call_fuzz.log" "plug-in call" fuzz/plugin_call.dict
run vtoken_commands_fuzz "$build/corpus_vtoken_commands" fuzz/corpus_vtoken_commands \
  "$build/vtoken_commands_fuzz.log" "virtual token commands"
