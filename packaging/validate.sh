#!/usr/bin/env bash
# Checks the installed desktop integration of Kelvo Cipher under an install
# root (a DESTDIR, a scratch prefix or an unpacked package):
#   packaging/validate.sh <install root>
# Finds the one AppStream metainfo under <root>, takes the application
# identifier from its <id>, and checks, under the same prefix:
#   - the metainfo with `appstreamcli validate --no-net`, and with the
#     desktop entry it launches by `appstreamcli validate-tree --no-net`
#     (errors and warnings fail; infos and pedantic notes are printed only);
#   - the desktop entry <id>.desktop with desktop-file-validate (errors and
#     warnings fail; hints are printed only), its Icon= naming <id>, its Exec=
#     program being one the metainfo provides;
#   - the scalable icon and every PNG size, each a PNG of exactly that size;
#   - every binary the metainfo provides, installed and executable in bin/.
# Exits 0 when all hold, 1 when any fails, 2 on wrong use or a missing tool.
set -uo pipefail

if [ "$#" -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <install root>" >&2
  exit 2
fi
root="$1"
for tool in appstreamcli desktop-file-validate; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing (Debian packages appstream and desktop-file-utils)" >&2
    exit 2
  fi
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mapfile -t metainfos < <(find "$root" -path '*/share/metainfo/*.metainfo.xml' | sort)
if [ "${#metainfos[@]}" -ne 1 ]; then
  echo "FAIL: expected one AppStream metainfo under $root/**/share/metainfo, found ${#metainfos[@]}" >&2
  exit 1
fi
metainfo="${metainfos[0]}"
share="$(dirname "$(dirname "$metainfo")")"
prefix="$(dirname "$share")"
id="$(sed -n 's:^ *<id>\(.*\)</id> *$:\1:p' "$metainfo")"
if [ -z "$id" ] || [ "$(basename "$metainfo")" != "$id.metainfo.xml" ]; then
  echo "FAIL: $metainfo has no <id> matching its file name" >&2
  exit 1
fi
echo "Application $id under $prefix"

# AppStream: the tool exits non-zero on errors and warnings.
echo "== appstreamcli validate --no-net $metainfo"
if ! appstreamcli validate --no-net "$metainfo"; then
  fail "appstreamcli validate --no-net: $metainfo"
fi
# The tree: the metainfo together with the desktop entry it launches. The
# tool looks for usr/share/metainfo under the folder it is given (some
# versions also for share/metainfo), so it gets the folder above a /usr
# prefix.
tree="$prefix"
if [ "$(basename "$prefix")" = usr ]; then
  tree="$(dirname "$prefix")"
fi
echo "== appstreamcli validate-tree --no-net $tree"
if ! appstreamcli validate-tree --no-net "$tree"; then
  fail "appstreamcli validate-tree --no-net: $tree"
fi
echo "== appstreamcli validate --no-net --pedantic (notes only)"
appstreamcli validate --no-net --pedantic "$metainfo" || true

# The desktop entry: desktop-file-validate exits non-zero only on errors,
# so its warnings are caught from what it prints.
desktop="$share/applications/$id.desktop"
echo "== desktop-file-validate $desktop"
if [ ! -f "$desktop" ]; then
  fail "no desktop entry $desktop"
else
  report="$(desktop-file-validate "$desktop" 2>&1)"
  status=$?
  [ -n "$report" ] && echo "$report"
  if [ "$status" -ne 0 ] || grep -qE ': (error|warning): ' <<<"$report"; then
    fail "desktop-file-validate: $desktop"
  fi
  icon="$(sed -n 's/^Icon=//p' "$desktop")"
  [ "$icon" = "$id" ] || fail "$desktop: Icon=$icon, not $id"
  exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
  grep -q "<binary>$exec_program</binary>" "$metainfo" \
    || fail "$desktop: Exec=$exec_program is no binary the metainfo provides"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "$metainfo: its launchable is not $id.desktop"
fi

# Icons. A PNG's header chunk holds the width and height, big-endian, at
# bytes 16..23.
echo "== icons"
hicolor="$share/icons/hicolor"
svg="$hicolor/scalable/apps/$id.svg"
if [ ! -s "$svg" ] || ! grep -q '<svg' "$svg"; then
  fail "no scalable icon $svg"
fi
for size in 16 22 24 32 48 64 128 256 512; do
  png="$hicolor/${size}x${size}/apps/$id.png"
  if [ ! -s "$png" ]; then
    fail "no icon $png"
    continue
  fi
  signature="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
  dimensions="$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)"
  if [ "$signature" != "89504e470d0a1a0a" ] || [ "$dimensions" != "$size $size" ]; then
    fail "$png is not a ${size}x${size} PNG (size: ${dimensions:-none})"
  else
    echo "$png: ${size}x${size}"
  fi
done

# The programs the metainfo says the package provides.
echo "== provided binaries"
mapfile -t binaries < <(sed -n 's:^ *<binary>\(.*\)</binary> *$:\1:p' "$metainfo")
[ "${#binaries[@]}" -gt 0 ] || fail "$metainfo provides no binary"
for binary in "${binaries[@]}"; do
  if [ -x "$prefix/bin/$binary" ] && [ -f "$prefix/bin/$binary" ]; then
    echo "$prefix/bin/$binary"
  else
    fail "$metainfo provides $binary, which $prefix/bin does not hold"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All desktop integration checks passed"
