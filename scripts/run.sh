#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application
# (build/default/host/kelvo_cipher).
#
# With a PC/SC service already running, the application uses the token
# attached to it. Without one, a private pcscd with one virtual demo token
# starts first (scripts/vtoken-demo.sh) and stays running after the window
# closes, so a second run finds it and starts at once. Without a display
# (neither DISPLAY nor WAYLAND_DISPLAY set) the attached token is described
# with the command-line tool `kelvo` instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
app=build/default/host/kelvo_cipher
kelvo=build/default/cli/kelvo
demo_dir=build/vtoken-demo
demo_pin=1234  # the virtual demo token's PIN (kelvo_vtoken's default)

# Whether the pcscd running now is the demo one started by an earlier run.
demo_pcscd_runs() {
  local pid
  pid="$(cat "$demo_dir/pcsc/pcscd.pid" 2>/dev/null)" || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pcscd ]
}

demo=0
if build/default/tests/pcsc/pcsc_wait service 0 2>/dev/null; then
  if demo_pcscd_runs; then
    demo=1
    echo "== The virtual demo token's PC/SC service already runs =="
  else
    echo "== A PC/SC service runs: using the token attached to it =="
  fi
else
  echo "== No PC/SC service runs: starting a virtual token =="
  KELVO_DEMO_TOKENS=1 scripts/vtoken-demo.sh start
  demo=1
fi
if [ "$demo" -eq 1 ]; then
  export KELVO_ADMIN_CODE=0102030405060708  # the demo tokens' administrative code
fi

has_token=1
"$kelvo" info >/dev/null 2>&1 || has_token=0
stop_note="The virtual token stays inserted; stop it with: scripts/vtoken-demo.sh stop"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): showing the token instead of the window."
  echo "== PC/SC readers =="
  "$kelvo" readers || true
  echo "== Token =="
  if ! "$kelvo" info; then
    if [ "$demo" -eq 0 ]; then
      echo "A PC/SC service already runs, so the virtual token cannot be started" \
        "(it needs a pcscd of its own). Attach a token, or stop that pcscd and run again." >&2
    fi
    exit 1
  fi
  if [ "$demo" -eq 1 ]; then
    echo "Demo PIN: $demo_pin"
    echo "$stop_note"
  fi
  exit 0
fi

if [ "$has_token" -eq 0 ]; then
  echo "No token is attached yet: attach one before pressing \"Старт с USB\"."
fi
if [ "$demo" -eq 1 ]; then
  echo "Demo PIN: $demo_pin"
  echo "$stop_note"
fi
echo "== Starting $app =="
exec "$app"
