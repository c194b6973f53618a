#!/usr/bin/env bash
# The secret scan itself: it finds a test secret written in the clear and as
# an APDU trace would write it, says which kind without the text, skips
# programs (they hold the tests' constants), and passes a clean folder and a
# virtual token's state file made with test secrets (the state holds
# verifiers, never the values).
#   secret_scan_test.sh SECRET_SCAN KELVO_VTOKEN
set -euo pipefail
scan="$1"
vtoken="$2"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$dir/clean" "$dir/leaky"
KELVO_VTOKEN_PIN=kvPIN-1111 KELVO_VTOKEN_PUK=kvPUK-22222222 KELVO_VTOKEN_WIPE_PASSWORD=kvWIPE-3333 \
  KELVO_VTOKEN_NOTEPAD_PASSWORD=kvNOTE-4444 "$vtoken" init "$dir/clean/token.state" >/dev/null 2>&1 ||
  fail "kelvo_vtoken init"
echo "an ordinary log line: PIN verified" >"$dir/clean/test.log"
{ cat "$vtoken"; echo "kvPIN-1111"; } >"$dir/clean/program"
"$scan" "$dir/clean" >/dev/null 2>&1 || fail "a clean folder (a state file, a program) is reported"

# Each case: a file's content, the kind the scan must name.
check() {
  local content="$1" kind="$2" out
  printf '%s\n' "$content" >"$dir/leaky/file"
  if out="$("$scan" "$dir/leaky" 2>&1)"; then
    fail "not found: $kind as '$content'"
  fi
  grep -q "holds a test $kind" <<<"$out" || fail "the kind $kind is not named: $out"
  ! grep -q "kvPIN\|kvNOTE\|6b765049" <<<"$out" || fail "the report repeats the secret: $out"
}
check "typed: kvPIN-1111" PIN
check "00 20 00 11 0B 6B 76 4E 4F 54 45 2D 34 34 34 34" NOTE
check "apdu 002000050a6b7650494e2d31313131" PIN
check '{"pas":"kvPHRASE-x"}' PHRASE
echo "secret scan: all cases pass"
