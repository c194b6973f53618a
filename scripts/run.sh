#!/usr/bin/env bash
# Installs what is missing, builds, and shows the attached token. Until the
# application exists this is the command-line tool `kelvo`: with a real token
# attached (a running pcscd) it describes that token; otherwise it starts the
# virtual token environment with one demo token and describes that one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
kelvo=build/default/cli/kelvo

if build/default/tests/pcsc/pcsc_wait service 0 2>/dev/null; then
  echo "== PC/SC readers =="
  "$kelvo" readers || true
  echo "== Token =="
  if "$kelvo" info; then
    exit 0
  fi
  echo "A PC/SC service already runs, so the virtual token cannot be started" \
    "(it needs a pcscd of its own). Attach a token, or stop that pcscd and run again." >&2
  exit 1
fi

echo "== No PC/SC service runs: starting a virtual token =="
KELVO_DEMO_TOKENS=1 scripts/vtoken-demo.sh start
export KELVO_ADMIN_CODE=0102030405060708  # the demo tokens' administrative code
echo "== PC/SC readers =="
"$kelvo" readers
echo "== Token =="
"$kelvo" info
echo
echo "The virtual token stays inserted; stop it with: scripts/vtoken-demo.sh stop"
