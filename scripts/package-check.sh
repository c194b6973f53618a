#!/usr/bin/env bash
# Installs the Debian packages on this machine for real, starts the
# application the way a desktop does (its desktop entry's Exec command) under
# a virtual X server, checks that it shows its window, stops it, checks that
# the desktop entry is the default application of the encrypted-file type
# (the Debian triggers ran), serves a
# virtual token with the installed kelvo_vtoken in the reader that Debian's
# vsmartcard-vpcd configures and reads it with the installed kelvo, purges
# the packages and shows that nothing of them is left. Run by hand, as root:
#
#   sudo scripts/package-check.sh
#
# Builds the packages first (scripts/package.sh). Leaves the machine's
# package set as it found it: packages that apt pulled in for them are purged
# too. Refuses to run when kelvo-cipher or kelvo-vtoken is installed already.
# Only the user's own settings (~/.config of whoever ran the application)
# may stay; they are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run as root (it installs and purges packages)"
for package in kelvo-cipher kelvo-vtoken; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    fail "$package is installed already; purge it first"
  fi
done
for tool in xvfb-run xwininfo xdg-mime; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh)"
done

echo "== building the packages =="
# As the user who called sudo, so that the build tree stays theirs and the
# next build or test run as that user can write to it.
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  built="$(runuser -u "$SUDO_USER" -- scripts/package.sh)" || fail "scripts/package.sh failed"
else
  built="$(scripts/package.sh)" || fail "scripts/package.sh failed"
fi
mapfile -t debs < <(grep '\.deb$' <<<"$built")
[ "${#debs[@]}" -eq 2 ] || fail "scripts/package.sh did not print two packages"

work="$(mktemp -d)"
app_pid=""
# Set once apt-get install has started and until the purge is done: a check
# that fails in between still leaves the machine's package set as it was.
installing=0
installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' | awk '$1 != "not-installed" {print $2}' | sort
}
purge_new_packages() {
  installed_packages >"$work/now"
  mapfile -t purge < <(comm -13 "$work/before" "$work/now")
  if [ "${#purge[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${purge[@]}"
  fi
  installing=0
}
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
  fi
  if [ "$installing" -eq 1 ]; then
    echo "package-check: purging what was installed" >&2
    purge_new_packages || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
installed_packages >"$work/before"

# Every path the packages hold (files and folders), and which of them exist
# now: after the purge exactly these must exist again.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d'
done | sort -u >"$work/paths"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/existing-before"
# Only folders shared with other packages (/usr/bin, ...) may be there.
while read -r path; do
  [ -d "$path" ] || fail "$path exists before installing"
done <"$work/existing-before"

echo "== apt-get install =="
# apt-get wants local packages named as paths.
apt_debs=()
for deb in "${debs[@]}"; do
  apt_debs+=("./$deb")
done
installing=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${apt_debs[@]}"
installed_packages >"$work/after"
comm -13 "$work/before" "$work/after" >"$work/new"
echo "Newly installed: $(tr '\n' ' ' <"$work/new")"
dpkg -L kelvo-cipher kelvo-vtoken | sort -u >"$work/listed"
echo "kelvo-cipher and kelvo-vtoken installed $(wc -l <"$work/listed") paths"

echo "== the desktop entry's command under Xvfb =="
desktop="$(grep '^/usr/share/applications/.*\.desktop$' "$work/listed" | head -n 1)"
[ -n "$desktop" ] || fail "kelvo-cipher installed no desktop entry"
# Exec without the field codes (%f, %U, ...) a launcher would fill in.
exec_line="$(sed -n 's/^Exec=//p' "$desktop" | head -n 1 | sed 's/ *%[a-zA-Z]//g')"
[ -n "$exec_line" ] || fail "$desktop has no Exec line"
echo "$desktop: Exec=$exec_line"

echo "== the encrypted-file type after the install =="
# Debian's triggers ran: shared-mime-info built the type into the MIME
# database and desktop-file-utils listed the desktop entry as an application
# of the type, so it is the type's default for a user who chose none (a
# scratch home, so no one's own choices count).
[ -f /usr/share/mime/application/x-kelvo-crypt.xml ] ||
  fail "the MIME database has no application/x-kelvo-crypt after the install (shared-mime-info's trigger)"
grep -q '^application/x-kelvo-crypt=.*'"$(basename "$desktop")" /usr/share/applications/mimeinfo.cache ||
  fail "/usr/share/applications/mimeinfo.cache does not list $(basename "$desktop") for the type"
mkdir -p "$work/default-home"
default="$(env -u XDG_DATA_DIRS -u XDG_CONFIG_DIRS HOME="$work/default-home" \
  XDG_CONFIG_HOME="$work/default-home/.config" XDG_DATA_HOME="$work/default-home/.local/share" \
  xdg-mime query default application/x-kelvo-crypt)" || true
[ "$default" = "$(basename "$desktop")" ] ||
  fail "xdg-mime query default application/x-kelvo-crypt gives '$default', not $(basename "$desktop")"
echo "application/x-kelvo-crypt opens with $default"
read -r -a command_words <<<"$exec_line"
command -v "${command_words[0]}" >/dev/null || fail "${command_words[0]} is not on the PATH"

# Inside the X server: start the command, wait for a viewable top-level
# window of class kelvo_cipher, then stop the application. The window's
# line from xwininfo is the proof; exit code 3: no window.
cat >"$work/in-x.sh" <<'EOF'
set -u
"$@" >"$KELVO_CHECK_LOG" 2>&1 &
pid=$!
status=3
for _ in $(seq 1 60); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the application exited early" >&2
    status=4
    break
  fi
  window="$(xwininfo -root -children | grep '("kelvo_cipher" ' | head -n 1 || true)"
  id="$(awk '{print $1}' <<<"$window")"
  # (xwininfo without a window id waits for a click: only ask with one.)
  if [[ "$id" =~ ^0x[0-9a-f]+$ ]] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
    echo "window: $window"
    status=0
    break
  fi
  sleep 0.5
done
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 20); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit "$status"
EOF
status=0
# A home and run-time folder of its own: the application's settings go
# there, not into root's.
mkdir -p "$work/home"
mkdir -m 0700 "$work/runtime"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  KELVO_CHECK_LOG="$work/app.log" \
  xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/in-x.sh" "${command_words[@]}" || status=$?
echo "---- the application's output ----"
cat "$work/app.log"
echo "----"
if [ "$status" -ne 0 ]; then
  window_status="no window of kelvo_cipher appeared (status $status)"
else
  window_status=""
  echo "The application showed its window."
fi

echo "== a virtual token in Debian's vpcd reader, as the README shows it =="
# The machine's pcscd configuration (/etc/reader.conf.d/vpcd of
# vsmartcard-vpcd: "Virtual PCD 00 00" on port 35963) in a pcscd of its own,
# beside any running PC/SC service (scripts/pcsc-isolate.sh), the installed
# kelvo_vtoken in its first slot, and the installed kelvo reading the token.
token_status="skipped: no mount namespaces here (scripts/pcsc-isolate.sh check)"
if scripts/pcsc-isolate.sh check; then
  status=0
  scripts/pcsc-isolate.sh scripts/installed-token.sh "$work" \
    sh -c 'env -u LANGUAGE LC_ALL=C.UTF-8 kelvo info >"$1/info.log" 2>&1' sh "$work" || status=$?
  if [ "$status" -eq 0 ] && grep -q "^Серийный номер: 4B454C564F0001$" "$work/info.log"; then
    token_status=""
    echo "kelvo info on the virtual token:"
    sed 's/^/  /' "$work/info.log"
  else
    token_status="the virtual token did not appear in \"Virtual PCD 00 00\" (status $status)"
    tail -n 5 "$work"/*.log >&2 || true
  fi
else
  echo "$token_status"
  token_status=""
fi

echo "== purge =="
# The two packages and whatever apt pulled in for them.
purge_new_packages
installed_packages >"$work/after-purge"
if ! diff -u "$work/before" "$work/after-purge"; then
  fail "the installed packages differ from before"
fi
echo "The installed packages are the same as before."
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/existing-after"
if ! diff -u "$work/existing-before" "$work/existing-after"; then
  fail "paths of the packages are left behind (lines with +)"
fi
left=0
while read -r path; do
  if ! grep -qxF "$path" "$work/existing-before" && { [ -e "$path" ] || [ -L "$path" ]; }; then
    echo "left: $path"
    left=1
  fi
done <"$work/listed"
[ "$left" -eq 0 ] || fail "files listed by dpkg -L are left behind"
echo "None of the $(wc -l <"$work/listed") installed paths is left (folders shared with other packages stay)."
if [ -d "$work/home/.config" ]; then
  echo "The user's own settings (kept, as for any user): $(cd "$work/home" && find .config -type f | tr '\n' ' ')"
fi
[ -z "$window_status" ] || fail "$window_status"
[ -z "$token_status" ] || fail "$token_status"
echo "package-check: all checks passed"
