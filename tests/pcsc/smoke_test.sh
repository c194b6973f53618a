#!/usr/bin/env bash
# Virtual tokens are reachable through pcscd: a private pcscd with the vpcd
# driver, two provisioned tokens served in its two slots, the application
# selected through PC/SC, a pcscd restart under the tokens, a card pulled by
# hand and one pulled by fault injection. Also checks that no secret reaches
# the output of init or the logs of serve.
#
# Run by ctest (see CMakeLists.txt for the environment). Exit code 77: pcscd
# or vpcd is not installed.
set -euo pipefail

: "${KELVO_VTOKEN:?}" "${PCSC_WAIT:?}" "${PCSC_APDU:?}" "${PCSC_ENV:?}" "${PCSC_TEST_DIR:?}"
export KELVO_VTOKEN PCSC_WAIT
port="${PCSC_TEST_PORT:-35990}"
select_application=00A4040C0A4B454C564F5F50534348

installed=0
"$PCSC_ENV" check || installed=$?
if [ "$installed" -eq 1 ]; then
  echo "SKIPPED: pcscd or vsmartcard-vpcd is not installed (scripts/install-deps.sh)"
  exit 77
elif [ "$installed" -ne 0 ]; then
  echo "FAIL: $PCSC_ENV check failed ($installed)" >&2
  exit 1
fi

work="$PCSC_TEST_DIR"
env_dir="$work/env"
# A run that was killed may have left its pcscd and tokens behind.
"$PCSC_ENV" stop "$env_dir"
rm -rf "$work"
mkdir -p "$env_dir"
trap '"$PCSC_ENV" stop "$env_dir" || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect() {
  local what="$1" wanted="$2" got="$3"
  if [ "$got" != "$wanted" ]; then
    fail "$what: expected [$wanted], got [$got]"
  fi
  echo "ok: $what"
}

# Polls, bounded, until the token NAME of the environment has exited.
expect_token_gone() {
  local name="$1" pid waited=0
  pid="$(cat "$env_dir/token-$name.pid")"
  while [ -r "/proc/$pid/stat" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat")" != Z ] &&
    grep -q kelvo_vtoken "/proc/$pid/comm"; do
    [ "$waited" -lt 15000 ] || fail "token $name still runs"
    sleep 0.05
    waited=$((waited + 50))
  done
  echo "ok: token $name has exited"
}

# --- provisioning ------------------------------------------------------------
pin=kvPIN-739153
"$KELVO_VTOKEN" init "$work/a.state" --serial 4B454C564F0001 >"$work/init-a.out" 2>&1 ||
  fail "init a: $(cat "$work/init-a.out")"
KELVO_VTOKEN_PIN="$pin" "$KELVO_VTOKEN" init "$work/b.state" --protocol t0 --pin-from-env \
  >"$work/init-b.out" 2>&1 && fail "init accepted an unknown option"
KELVO_VTOKEN_PIN="$pin" "$KELVO_VTOKEN" init "$work/b.state" --protocol t0 \
  >"$work/init-b.out" 2>&1 || fail "init b: $(cat "$work/init-b.out")"
grep -q "PIN: environment" "$work/init-b.out" || fail "init b did not take the PIN from KELVO_VTOKEN_PIN"
echo "ok: init takes the PIN from the environment"
cp "$work/a.state" "$work/a.copy"
status=0
"$KELVO_VTOKEN" init "$work/a.state" --pin kvPIN-5555 >"$work/init-again.out" 2>&1 || status=$?
expect "init over an existing state file" 1 "$status"
cmp -s "$work/a.state" "$work/a.copy" || fail "init changed an existing state file"

# --- two tokens in the two slots ---------------------------------------------
"$PCSC_ENV" start "$env_dir" "$port"
reader_a="$("$PCSC_ENV" token "$env_dir" a "$work/a.state" "$port")"
expect "reader of slot 0" "Kelvo Virtual PCD 00 00" "$reader_a"
reader_b="$("$PCSC_ENV" token "$env_dir" b "$work/b.state" "$((port + 1))" --verbose)"
expect "reader of slot 1" "Kelvo Virtual PCD 00 01" "$reader_b"

expect "SELECT of the application in slot 0" 9000 "$("$PCSC_APDU" "$reader_a" "$select_application")"
expect "T=0 token: protocol, then SELECT" "T0 9000" \
  "$("$PCSC_APDU" "$reader_b" protocol "$select_application" | tr '\n' ' ' | sed 's/ $//')"
expect "token a after a warm reset and a power cycle" "9000 9000" \
  "$("$PCSC_APDU" "$reader_a" reset "$select_application" unpower "$select_application" |
    tr '\n' ' ' | sed 's/ $//')"
# A VERIFY with the PIN: its data must not reach the log of the verbose token.
"$PCSC_APDU" "$reader_b" "$select_application" "0020000106$(printf '%s' "$pin" | od -An -tx1 | tr -d ' \n')" \
  >/dev/null

# --- pcscd restarts under the tokens -----------------------------------------
"$PCSC_ENV" restart "$env_dir"
expect "slot 0 after a pcscd restart" 9000 "$("$PCSC_APDU" "$reader_a" "$select_application")"
expect "slot 1 after a pcscd restart" 9000 "$("$PCSC_APDU" "$reader_b" "$select_application")"

# --- cards pulled ------------------------------------------------------------
"$PCSC_ENV" untoken "$env_dir" a
"$PCSC_WAIT" nocard "$reader_a" 0 || fail "slot 0 still shows a card"
"$PCSC_WAIT" card "$reader_b" 0 || fail "the card in slot 1 went with the one in slot 0"
echo "ok: stopping a token removes its card, and only its card"

# Fault injection: the card goes after its second command and serve ends.
reader_c="$("$PCSC_ENV" token "$env_dir" c "$work/a.state" "$port" --remove-after 2)"
expect "first command before the fault" 9000 "$("$PCSC_APDU" "$reader_c" "$select_application")"
"$PCSC_APDU" "$reader_c" "$select_application" >/dev/null 2>&1 || true
"$PCSC_WAIT" nocard "$reader_c" 15000 || fail "the card pulled by --remove-after stays present"
expect_token_gone c
grep -q "removed by fault injection" "$env_dir/token-c.log" ||
  fail "token c did not report the removal"
"$PCSC_WAIT" card "$reader_b" 0 || fail "the card in slot 1 went with the one in slot 0"
echo "ok: --remove-after pulls the card and ends serve"

"$PCSC_ENV" stop "$env_dir"
"$PCSC_WAIT" service 0 2>/dev/null && fail "pcscd still answers after stop"
echo "ok: stop ends pcscd"

# --- secrets and sanitizers --------------------------------------------------
pin_hex="$(printf '%s' "$pin" | od -An -tx1 | tr -d ' \n')"
for file in "$work"/init-*.out "$env_dir"/*.log; do
  if grep -qiF -e "$pin" -e "$pin_hex" "$file"; then
    fail "$file shows the PIN"
  fi
  if grep -q "Sanitizer" "$file"; then
    cat "$file" >&2
    fail "$file has a sanitizer report"
  fi
done
echo "ok: no PIN and no sanitizer report in the output and logs"
echo "PASS"
