#!/usr/bin/env bash
# Two virtual Kelvo tokens in two virtual readers, for trying the application
# without hardware:
#
#   scripts/vtoken-demo.sh start [DIR]   provision (first time only) and insert both
#   scripts/vtoken-demo.sh stop [DIR]    remove them and stop the private pcscd
#
# DIR (default build/vtoken-demo) keeps the tokens' state files between runs,
# like the memory of real tokens. Needs a build (scripts/build.sh), root, and
# the packages of scripts/install-deps.sh. KELVO_DEMO_PORT (default 35970)
# chooses the TCP ports of the two vpcd slots (it and the next one);
# KELVO_DEMO_TOKENS=1 inserts token 1 only.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVO_BUILD_DIR:-$repo/build/default}"
export KELVO_VTOKEN="${KELVO_VTOKEN:-$build/vtoken/kelvo_vtoken}"
export PCSC_WAIT="${PCSC_WAIT:-$build/tests/pcsc/pcsc_wait}"
pcsc_env="$repo/scripts/pcsc-env.sh"
port="${KELVO_DEMO_PORT:-35970}"

command="${1:-}"
dir="${2:-$repo/build/vtoken-demo}"

case "$command" in
  start)
    for program in "$KELVO_VTOKEN" "$PCSC_WAIT"; do
      if [ ! -x "$program" ]; then
        echo "vtoken-demo: $program is missing; run scripts/build.sh first" >&2
        exit 1
      fi
    done
    mkdir -p "$dir"
    # Token 1: T=1. Token 2: T=0, ST23L80, sharing token 1's mode-2 key, so
    # what one enciphers the other deciphers. Both have the demo secrets.
    if [ ! -f "$dir/token-1.state" ]; then
      "$KELVO_VTOKEN" init "$dir/token-1.state" --serial 4B454C564F0001 --protocol t1
    fi
    if [ ! -f "$dir/token-2.state" ]; then
      "$KELVO_VTOKEN" init "$dir/token-2.state" --serial 4B454C564F0002 --protocol t0 \
        --model st23l80 --share-set-with "$dir/token-1.state"
    fi
    "$pcsc_env" start "$dir/pcsc" "$port"
    reader2=""
    if ! reader1="$("$pcsc_env" token "$dir/pcsc" token-1 "$dir/token-1.state" "$port")" ||
      { [ "${KELVO_DEMO_TOKENS:-2}" != 1 ] &&
        ! reader2="$("$pcsc_env" token "$dir/pcsc" token-2 "$dir/token-2.state" "$((port + 1))")"; }; then
      "$pcsc_env" stop "$dir/pcsc" || true
      exit 1
    fi
    second=""
    if [ -n "$reader2" ]; then
      second="  \"$reader2\": token 2 (serial 4B454C564F0002, T=0, shares token 1's key)"$'\n'
    fi
    cat <<EOF
Demo tokens inserted:
  "$reader1": token 1 (serial 4B454C564F0001, T=1)
${second}Their PIN, PUK, wipe and notepad passwords and administrative code are the
demo defaults listed by: $KELVO_VTOKEN --help
The application reads the administrative code from KELVO_ADMIN_CODE.
Remove a token:  $pcsc_env untoken $dir/pcsc token-1
Put it back:     $pcsc_env token $dir/pcsc token-1 $dir/token-1.state $port
Stop everything: scripts/vtoken-demo.sh stop${2:+ $dir}
Logs: $dir/pcsc/*.log
EOF
    ;;
  stop)
    "$pcsc_env" stop "$dir/pcsc"
    ;;
  *)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
