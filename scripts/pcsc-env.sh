#!/usr/bin/env bash
# A private PC/SC environment for tests and the demo: a pcscd of its own with
# one vsmartcard vpcd reader entry (two reader slots), and virtual Kelvo
# tokens (kelvo_vtoken serve) inserted into those slots.
#
#   scripts/pcsc-env.sh check
#   scripts/pcsc-env.sh start DIR PORT|none
#   scripts/pcsc-env.sh token DIR NAME STATE_FILE SLOT_PORT [serve options...]
#   scripts/pcsc-env.sh untoken DIR NAME
#   scripts/pcsc-env.sh reader DIR SLOT_PORT
#   scripts/pcsc-env.sh restart DIR
#   scripts/pcsc-env.sh stop DIR
#
# See `scripts/pcsc-env.sh help` for details.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVO_BUILD_DIR:-$repo/build/default}"
kelvo_vtoken="${KELVO_VTOKEN:-$build/vtoken/kelvo_vtoken}"
pcsc_wait="${PCSC_WAIT:-$build/tests/pcsc/pcsc_wait}"
timeout_ms="${PCSC_ENV_TIMEOUT_MS:-15000}"

vpcd_driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
reader_name="Kelvo Virtual PCD"
run_dir=/run/pcscd
system_socket="$run_dir/pcscd.comm"
system_pid_file="$run_dir/pcscd.pid"

usage() {
  cat <<EOF
usage: scripts/pcsc-env.sh COMMAND ...

  check
      Exit 0 when pcscd and the vpcd driver are installed, else 1.
  start DIR none
      Start a private pcscd without any reader.
  start DIR PORT
      Start a private pcscd (a foreground pcscd, in the background) whose
      only readers are the two slots of one vpcd entry: "$reader_name 00 00"
      on TCP port PORT and "$reader_name 00 01" on PORT+1 (vpcd listens on
      every interface). DIR receives reader.conf, pcscd.pid and pcscd.log.
      Returns once both readers are visible. Refuses when another pcscd
      runs: every pcscd uses the one socket $system_socket (run
      under scripts/pcsc-isolate.sh to have a $run_dir of its own).
  token DIR NAME STATE_FILE SLOT_PORT [serve options...]
      Serve a token (kelvo_vtoken serve STATE_FILE --port SLOT_PORT ...) in
      the slot of SLOT_PORT (PORT or PORT+1), wait until pcscd sees the card
      and print the reader name. DIR receives token-NAME.pid and
      token-NAME.log.
  untoken DIR NAME
      Stop that token (the card is removed) and wait until pcscd sees the
      slot empty.
  reader DIR SLOT_PORT
      Print the reader name of a slot.
  restart DIR
      Stop and start the pcscd of DIR under the running tokens and wait until
      their cards are back (the tokens reconnect by themselves).
  stop DIR
      Stop the tokens started through DIR, then its pcscd (only processes
      named in DIR's PID files).

Environment: KELVO_BUILD_DIR (default build/default), KELVO_VTOKEN and
PCSC_WAIT (the programs), PCSC_ENV_TIMEOUT_MS (each wait, default 15000),
PCSC_ENV_PCSCD_DEBUG=1 (pcscd logs at debug level; it never logs APDUs).
Needs root (or write access to $run_dir) and the packages pcscd and
vsmartcard-vpcd (scripts/install-deps.sh).

Example:
  build/default/vtoken/kelvo_vtoken init /tmp/kelvo/a.state
  scripts/pcsc-env.sh start /tmp/kelvo/pcsc 35990
  scripts/pcsc-env.sh token /tmp/kelvo/pcsc a /tmp/kelvo/a.state 35990
  ... the card is in "$reader_name 00 00" ...
  scripts/pcsc-env.sh stop /tmp/kelvo/pcsc

Exit codes: 0 done, 1 failed, 2 bad command line.
EOF
}

die() {
  echo "pcsc-env: $*" >&2
  exit 1
}

usage_error() {
  echo "pcsc-env: $*" >&2
  echo "see: scripts/pcsc-env.sh help" >&2
  exit 2
}

# True when PID is a running (not zombie) process whose command name is NAME.
alive() {
  local pid="$1" name="$2" stat comm state
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 1
  # "PID (COMMAND) STATE ...": the command may hold blanks, not ") ".
  comm="${stat#*(}"
  comm="${comm%%) *}"
  state="${stat#*) }"
  state="${state%% *}"
  [ "$state" != Z ] && [ "$state" != X ] && [ "$comm" = "${name:0:15}" ]
}

# Prints the PID in a PID file when that process runs as NAME.
running_pid() {
  local file="$1" name="$2" pid
  [ -f "$file" ] || return 1
  pid="$(cat "$file" 2>/dev/null)" || return 1
  alive "$pid" "$name" || return 1
  echo "$pid"
}

# Waits, bounded, until PID is gone. It polls: the process is not a child
# of this shell, so `wait` cannot see it.
wait_gone() {
  local pid="$1" name="$2" limit_ms="$3" waited=0
  while alive "$pid" "$name"; do
    if [ "$waited" -ge "$limit_ms" ]; then
      return 1
    fi
    sleep 0.05
    waited=$((waited + 50))
  done
}

# Stops PID: SIGTERM, then SIGKILL when it does not go in time.
stop_process() {
  local pid="$1" name="$2"
  alive "$pid" "$name" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait_gone "$pid" "$name" "$timeout_ms"; then
    echo "pcsc-env: $name ($pid) ignored SIGTERM; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait_gone "$pid" "$name" 5000 || die "$name ($pid) does not stop"
  fi
}

# Runs a command with only standard input, output and error open. The
# daemons started here outlive this script; a descriptor they inherited (a
# lock a caller holds with flock while it uses the service) would stay held
# for as long as they run, also after the caller is gone.
without_inherited_fds() {
  local fd
  for fd in /proc/self/fd/*; do
    fd="${fd##*/}"
    if [ "$fd" -gt 2 ] 2>/dev/null; then
      eval "exec $fd>&-" 2>/dev/null || true
    fi
  done
  exec "$@"
}

require_tool() {
  [ -x "$1" ] || die "$1 is missing; build it first (scripts/build.sh) or set $2"
}

valid_port() {
  [[ "$1" =~ ^[0-9]{1,5}$ ]] && [ "$1" -ge 1 ] && [ "$1" -le "$2" ]
}

installed() {
  command -v pcscd >/dev/null 2>&1 && [ -e "$vpcd_driver" ]
}

# Something accepts connections on 127.0.0.1:PORT.
port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

show_log() {
  if [ -f "$1" ]; then
    echo "---- last lines of $1 ----" >&2
    tail -n 20 "$1" >&2
  fi
}

# Sets `dir` (absolute), `base_port` and `pcscd_pid` for an environment
# whose pcscd runs.
load_env() {
  dir="$(cd "$1" 2>/dev/null && pwd)" || die "no environment in $1"
  [ -f "$dir/port" ] || die "no environment in $dir (run: scripts/pcsc-env.sh start $dir PORT)"
  base_port="$(cat "$dir/port")"
  pcscd_pid="$(running_pid "$dir/pcscd.pid" pcscd)" ||
    die "the pcscd of $dir is not running (see $dir/pcscd.log)"
}

slot_reader() {
  local port="$1"
  if [ "$port" = "$base_port" ]; then
    echo "$reader_name 00 00"
  elif [ "$port" = "$((base_port + 1))" ]; then
    echo "$reader_name 00 01"
  else
    die "port $port is not a slot of this environment (slots: $base_port, $((base_port + 1)))"
  fi
}

# The PID that the running pcscd wrote (pcscd pads the file with a NUL).
system_pid() {
  if [ -r "$system_pid_file" ]; then
    tr -cd '0-9' <"$system_pid_file" || true
  fi
}

# Starts the pcscd of DIR with DIR/reader.conf and waits for both readers.
launch_pcscd() {
  local dir="$1" port="$2" other slot
  other="$(system_pid)"
  if alive "$other" pcscd || "$pcsc_wait" service 0 2>/dev/null; then
    die "another pcscd already runs (pid ${other:-unknown}, socket $system_socket)." \
      "Only one pcscd can run at a time; stop it first (systemctl stop pcscd.socket" \
      "pcscd.service, or scripts/pcsc-env.sh stop DIR for one started here), or run" \
      "beside it under scripts/pcsc-isolate.sh"
  fi
  # A pcscd that was killed leaves its socket and PID file behind, and the
  # next one refuses to start while they exist.
  if [ -e "$system_socket" ] || [ -e "$system_pid_file" ]; then
    echo "pcsc-env: removing what a pcscd that is gone left in $run_dir" >&2
    rm -f "$system_socket" "$system_pid_file"
  fi
  if [ "$port" != none ]; then
    for slot in "$port" "$((port + 1))"; do
      if port_in_use "$slot"; then
        die "TCP port $slot is already in use; choose another PORT"
      fi
    done
  fi
  if ! { mkdir -p "$run_dir" 2>/dev/null && [ -w "$run_dir" ]; }; then
    die "pcscd needs write access to $run_dir: run as root"
  fi

  local extra=()
  if [ -n "${PCSC_ENV_PCSCD_DEBUG:-}" ]; then
    extra=(--debug)
  fi
  # --config names the configuration (a file, or a directory of files) that
  # replaces /etc/reader.conf.d. setsid keeps terminal signals away from it.
  without_inherited_fds setsid pcscd --foreground --config "$dir/reader.conf" "${extra[@]}" \
    </dev/null >>"$dir/pcscd.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pcscd.pid"

  # Wait for both readers (or, without readers, the service), watching
  # that pcscd stays up.
  local waited=0 status
  while :; do
    status=0
    if [ "$port" = none ]; then
      "$pcsc_wait" service 500 2>/dev/null || status=$?
    else
      "$pcsc_wait" readers 2 500 2>/dev/null || status=$?
    fi
    if [ "$status" -eq 0 ]; then
      break
    fi
    if ! alive "$pid" pcscd; then
      show_log "$dir/pcscd.log"
      rm -f "$dir/pcscd.pid"
      die "pcscd exited during start-up"
    fi
    waited=$((waited + 500))
    if [ "$status" -ne 1 ] || [ "$waited" -ge "$timeout_ms" ]; then
      show_log "$dir/pcscd.log"
      stop_process "$pid" pcscd
      rm -f "$dir/pcscd.pid"
      die "the vpcd readers did not appear within $timeout_ms ms"
    fi
  done
  if [ "$port" = none ]; then
    echo "pcsc-env: pcscd $pid runs for $dir without readers" >&2
    return 0
  fi
  local readers
  readers="$("$pcsc_wait" list)"
  for slot in "00 00" "00 01"; do
    if ! grep -qxF "$reader_name $slot" <<<"$readers"; then
      stop_process "$pid" pcscd
      rm -f "$dir/pcscd.pid"
      die "pcscd shows other readers than expected: $(tr '\n' ';' <<<"$readers")"
    fi
  done
  echo "pcsc-env: pcscd $pid runs for $dir: \"$reader_name 00 00\" (port $port)," \
    "\"$reader_name 00 01\" (port $((port + 1)))" >&2
}

# Stops the pcscd of DIR if it runs; leaves the tokens alone.
halt_pcscd() {
  local dir="$1" pid
  if pid="$(running_pid "$dir/pcscd.pid" pcscd)"; then
    stop_process "$pid" pcscd
    # A pcscd that had to be killed leaves its socket behind.
    if [ "$(system_pid)" = "$pid" ]; then
      rm -f "$system_socket" "$system_pid_file"
    fi
    echo "pcsc-env: stopped pcscd $pid of $dir" >&2
  fi
  rm -f "$dir/pcscd.pid"
}

cmd_start() {
  [ "$#" -eq 2 ] ||
    usage_error "start takes DIR PORT (the one vpcd entry has two slots: PORT and PORT+1) or DIR none"
  local dir="$1" port="$2" pid
  [ "$port" = none ] || valid_port "$port" 65534 || usage_error "PORT must be 1..65534 or none"
  installed ||
    die "pcscd or the vpcd driver ($vpcd_driver) is not installed (scripts/install-deps.sh)"
  require_tool "$pcsc_wait" PCSC_WAIT
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  if pid="$(running_pid "$dir/pcscd.pid" pcscd)"; then
    die "the pcscd of $dir already runs (pid $pid); stop it first: scripts/pcsc-env.sh stop $dir"
  fi
  if [ "$port" = none ]; then
    echo "# Written by scripts/pcsc-env.sh: no reader." >"$dir/reader.conf"
  else
    # One entry only: vpcd keeps the slots of all its entries in one table
    # indexed by slot number, so a second entry breaks the first.
    cat >"$dir/reader.conf" <<EOF
# Written by scripts/pcsc-env.sh: one vpcd entry, slots on ports $port and $((port + 1)).
FRIENDLYNAME "$reader_name"
DEVICENAME   /dev/null:$port
LIBPATH      $vpcd_driver
CHANNELID    $port
EOF
  fi
  echo "$port" >"$dir/port"
  : >"$dir/pcscd.log"
  launch_pcscd "$dir" "$port"
}

cmd_token() {
  [ "$#" -ge 4 ] || usage_error "token takes DIR NAME STATE_FILE SLOT_PORT [serve options...]"
  local name="$2" state="$3" port="$4" reader pid file other
  [[ "$name" =~ ^[A-Za-z0-9_.-]+$ ]] || usage_error "NAME: letters, digits, '.', '_' and '-' only"
  valid_port "$port" 65535 || usage_error "SLOT_PORT must be 1..65535"
  require_tool "$kelvo_vtoken" KELVO_VTOKEN
  require_tool "$pcsc_wait" PCSC_WAIT
  load_env "$1"
  shift 4
  reader="$(slot_reader "$port")"
  [ -f "$state" ] || die "no state file $state (make one: kelvo_vtoken init $state)"

  if pid="$(running_pid "$dir/token-$name.pid" kelvo_vtoken)"; then
    die "token $name already runs (pid $pid)"
  fi
  for file in "$dir"/token-*.port; do
    [ -e "$file" ] || continue
    other="${file%.port}"
    if [ "$(cat "$file")" = "$port" ] && running_pid "$other.pid" kelvo_vtoken >/dev/null; then
      die "the slot of port $port holds token ${other##*/token-}"
    fi
  done
  if ! "$pcsc_wait" nocard "$reader" 0 2>/dev/null; then
    die "\"$reader\" already holds a card"
  fi

  without_inherited_fds setsid "$kelvo_vtoken" serve "$state" --port "$port" --name "$name" "$@" \
    </dev/null >>"$dir/token-$name.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/token-$name.pid"
  echo "$port" >"$dir/token-$name.port"

  local waited=0 status
  while :; do
    status=0
    "$pcsc_wait" card "$reader" 500 2>/dev/null || status=$?
    if [ "$status" -eq 0 ]; then
      break
    fi
    if ! alive "$pid" kelvo_vtoken; then
      show_log "$dir/token-$name.log"
      rm -f "$dir/token-$name.pid" "$dir/token-$name.port"
      die "token $name exited before its card appeared"
    fi
    waited=$((waited + 500))
    if [ "$status" -ne 1 ] || [ "$waited" -ge "$timeout_ms" ]; then
      show_log "$dir/token-$name.log"
      stop_process "$pid" kelvo_vtoken
      rm -f "$dir/token-$name.pid" "$dir/token-$name.port"
      die "the card of token $name did not appear in \"$reader\" within $timeout_ms ms"
    fi
  done
  echo "$reader"
}

cmd_untoken() {
  [ "$#" -eq 2 ] || usage_error "untoken takes DIR NAME"
  local name="$2" pid reader
  require_tool "$pcsc_wait" PCSC_WAIT
  load_env "$1"
  if ! pid="$(running_pid "$dir/token-$name.pid" kelvo_vtoken)"; then
    rm -f "$dir/token-$name.pid" "$dir/token-$name.port"
    die "token $name is not running"
  fi
  reader="$(slot_reader "$(cat "$dir/token-$name.port")")"
  stop_process "$pid" kelvo_vtoken
  rm -f "$dir/token-$name.pid" "$dir/token-$name.port"
  "$pcsc_wait" nocard "$reader" "$timeout_ms" || die "\"$reader\" still shows a card"
}

cmd_reader() {
  [ "$#" -eq 2 ] || usage_error "reader takes DIR SLOT_PORT"
  load_env "$1"
  slot_reader "$2"
}

# Restarts pcscd under the running tokens; they reconnect by themselves.
cmd_restart() {
  [ "$#" -eq 1 ] || usage_error "restart takes DIR"
  local file reader
  require_tool "$pcsc_wait" PCSC_WAIT
  load_env "$1"
  halt_pcscd "$dir"
  launch_pcscd "$dir" "$base_port"
  for file in "$dir"/token-*.pid; do
    [ -e "$file" ] || continue
    running_pid "$file" kelvo_vtoken >/dev/null || continue
    reader="$(slot_reader "$(cat "${file%.pid}.port")")"
    file="${file%.pid}"
    "$pcsc_wait" card "$reader" "$timeout_ms" ||
      die "token ${file##*/token-} did not come back into \"$reader\""
  done
}

cmd_stop() {
  [ "$#" -eq 1 ] || usage_error "stop takes DIR"
  local dir="$1" file pid
  [ -d "$dir" ] || return 0
  for file in "$dir"/token-*.pid; do
    [ -e "$file" ] || continue
    if pid="$(running_pid "$file" kelvo_vtoken)"; then
      stop_process "$pid" kelvo_vtoken
    fi
    rm -f "$file" "${file%.pid}.port"
  done
  halt_pcscd "$dir"
}

command="${1:-help}"
[ "$#" -gt 0 ] && shift
case "$command" in
  check) installed ;;
  start) cmd_start "$@" ;;
  token) cmd_token "$@" ;;
  untoken) cmd_untoken "$@" ;;
  reader) cmd_reader "$@" ;;
  restart) cmd_restart "$@" ;;
  stop) cmd_stop "$@" ;;
  help | -h | --help) usage ;;
  *) usage_error "unknown command $command" ;;
esac
