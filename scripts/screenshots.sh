#!/usr/bin/env bash
# Pictures of the application's screens, taken from the real window: builds
# the screenshot tour (tests/app/tour), starts a private pcscd with one fresh
# virtual demo token, runs the tour under Xvfb and saves the pictures into
# docs/screenshots/ (or the folder given as the first argument); then again
# with a fresh token in English (screenshot_tour --english: the en-*.png
# pictures). The pcscd and the token stop when the script ends, however it
# ends. Needs root, like every private pcscd (scripts/pcsc-env.sh), and no
# other pcscd running.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshots}"
scripts/install-deps.sh
cmake --preset default -DKELVO_WERROR=ON >/dev/null
cmake --build --preset default --target screenshot_tour kelvo_vtoken pcsc_wait -j "$(nproc)"

# A token of its own in a folder of its own, on ports other than the demo's
# (scripts/vtoken-demo.sh uses 35970), made anew for each run: every run
# starts from the same token (the tour leaves groups and notepad tables on
# it).
state=build/screenshots
export KELVO_DEMO_PORT="${KELVO_DEMO_PORT:-35980}"
export KELVO_ADMIN_CODE=0102030405060708  # the demo token's administrative code
trap 'scripts/vtoken-demo.sh stop "$state"' EXIT
mkdir -p "$out"

# tour [--english]: one run of the tour on a fresh token.
tour() {
  scripts/vtoken-demo.sh stop "$state" 2>/dev/null || true
  rm -rf "$state"
  KELVO_DEMO_TOKENS=1 scripts/vtoken-demo.sh start "$state" >/dev/null
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/default/tests/app/tour/screenshot_tour "$@" "$out"
}
tour
tour --english
