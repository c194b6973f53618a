#!/usr/bin/env bash
# Looks for the tests' secrets in what the test suite wrote: every secret a
# test types begins with "kv" and its kind ("kvPIN-", "kvPUK-", "kvWIPE-",
# "kvNOTE-", "kvPHRASE-"; tests/test_secrets.h), so the mark is searched for
# in the clear and as hexadecimal (upper and lower case, with or without a
# blank between bytes, as an APDU trace would show it) in every file under
# the folders given: test output and logs (ctest keeps every test's standard
# output and error in Testing/Temporary), pcscd and token logs, the virtual
# tokens' state files, the test folders. Programs, objects and libraries are skipped: they hold
# the tests' own constants.
#
#   scripts/secret-scan.sh DIR...
#
# Prints each file with a hit and the kind of secret (never the text around
# it) and exits 1 on any hit, 0 when there is none, 2 on a bad command line.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: scripts/secret-scan.sh DIR..." >&2
  exit 2
fi
for dir in "$@"; do
  [ -d "$dir" ] || { echo "secret-scan: no folder $dir" >&2; exit 2; }
done

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# True for files that are programs, objects or libraries.
is_binary_artifact() {
  local magic
  magic="$(head -c 8 "$1" | od -An -c | tr -d ' ')"
  case "$magic" in
    177ELF*) return 0 ;;       # programs, shared libraries, objects
    '!<arch>'*) return 0 ;;    # static libraries
  esac
  return 1
}

hits=0
for kind in PIN PUK WIPE NOTE PHRASE; do
  mark="kv$kind-"
  lower="$(hex "$mark")"
  upper="${lower^^}"
  spaced="$(sed 's/\(..\)/\1 /g; s/ $//' <<<"$lower")"
  while IFS= read -r -d '' file; do
    if is_binary_artifact "$file"; then
      continue
    fi
    echo "secret-scan: $file holds a test $kind (clear or hexadecimal)" >&2
    hits=$((hits + 1))
  done < <(grep -rlZ -a -F -e "$mark" -e "$lower" -e "$upper" \
    -e "$spaced" -e "${spaced^^}" -- "$@" 2>/dev/null || true)
done
files="$(find "$@" -type f | wc -l)"
if [ "$hits" -gt 0 ]; then
  echo "secret-scan: $hits hit(s) in $files files under $*" >&2
  exit 1
fi
echo "secret-scan: no test secret in $files files under $*"
