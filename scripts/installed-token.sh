#!/usr/bin/env bash
# Serves a new virtual token with the installed (or unpacked) kelvo_vtoken in
# the first slot of Debian's vpcd reader entry ("Virtual PCD 00 00", TCP port
# 35963), in a pcscd of its own, waits until the installed kelvo sees it, and
# runs a command against it. Meant to run inside scripts/pcsc-isolate.sh, so
# that this pcscd stands beside any PC/SC service of the machine. The
# programs are taken from PATH.
#
#   scripts/installed-token.sh DIR COMMAND [ARG...]
#
# DIR receives the token's state file and the logs (pcscd.log, init.log,
# serve.log). Exit code: the command's, or 5 when the token could not be
# made, 6 when it did not appear in its reader within 30 seconds.
set -u
dir="$1"
shift
pcscd --foreground >"$dir/pcscd.log" 2>&1 &
pcscd_pid=$!
status=5
if kelvo_vtoken init "$dir/token.state" --serial 4B454C564F0001 >"$dir/init.log" 2>&1; then
  kelvo_vtoken serve "$dir/token.state" --port 35963 >"$dir/serve.log" 2>&1 &
  serve_pid=$!
  status=6
  for _ in $(seq 1 60); do
    # kelvo in Russian whatever the session's language: the line looked for.
    if env -u LANGUAGE LC_ALL=C.UTF-8 kelvo readers 2>/dev/null |
      grep -qx "Virtual PCD 00 00"$'\t'"носитель Келво"; then
      status=0
      "$@" || status=$?
      break
    fi
    sleep 0.5
  done
  kill -TERM "$serve_pid" 2>/dev/null
  wait "$serve_pid" 2>/dev/null
fi
kill -TERM "$pcscd_pid" 2>/dev/null
wait "$pcscd_pid" 2>/dev/null
exit "$status"
