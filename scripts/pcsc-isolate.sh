#!/usr/bin/env bash
# Runs a command beside the machine's own PC/SC service instead of against
# it: in a private mount namespace whose /run/pcscd is an empty tmpfs, so a
# pcscd started inside (scripts/pcsc-env.sh) makes its socket there, and the
# command's PC/SC clients find that pcscd and no other. A system pcscd (or
# its socket unit) keeps running untouched. The command also gets a network
# namespace of its own with only a loopback interface, so the vpcd TCP ports
# of its readers are private too: several such commands can run at the same
# time, even the same test from two checkouts.
#
#   scripts/pcsc-isolate.sh check          exit 0 when namespaces can be made
#   scripts/pcsc-isolate.sh COMMAND [ARG...]
#
# USB devices are hidden as well (a tmpfs over /dev/bus/usb when there is
# one), so the private pcscd never claims a real reader that the system
# service holds. Needs root (or CAP_SYS_ADMIN), unshare(1) (util-linux) and
# ip(8) (iproute2).
# The command's exit code is passed on.
set -euo pipefail

run_dir=/run/pcscd

# The part that runs inside the new namespace: $1 is the run directory, the
# rest is the command.
inner='
  run_dir="$1"
  shift
  mkdir -p "$run_dir" && mount -t tmpfs -o mode=0755,size=1m kelvo-pcscd "$run_dir" || exit 125
  ip link set lo up || exit 125
  if [ -d /dev/bus/usb ]; then
    mount -t tmpfs -o mode=0755,size=1m kelvo-no-usb /dev/bus/usb || exit 125
  fi
  [ "$#" -gt 0 ] || exit 0
  exec "$@"'

case "${1:-}" in
  "" | -h | --help | help)
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    [ "$#" -gt 0 ] || exit 2
    exit 0
    ;;
  check)
    command -v unshare >/dev/null 2>&1 || exit 1
    command -v ip >/dev/null 2>&1 || exit 1
    exec unshare --mount --net --propagation private -- bash -c "$inner" inner "$run_dir" >/dev/null 2>&1
    ;;
esac

exec unshare --mount --net --propagation private -- bash -c "$inner" inner "$run_dir" "$@"
