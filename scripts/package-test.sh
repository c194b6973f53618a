#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them without
# installing anything: both are unpacked with dpkg -x into a scratch root and
# checked there.
#
#   - the files each package holds, and that it holds nothing else (no
#     headers, static libraries, development links or test programs);
#   - programs and libraries are stripped; kelvo_cipher and kelvo find their
#     libraries App and card_wire, in the package's private folder, through
#     their run paths, and no program looks into the build tree;
#   - the installed kelvo, kelvo_cipher and kelvo_vtoken answer --version
#     with the package's version (kelvo_cipher with no display at all), and
#     `kelvo help` works in Russian and in English (no Cyrillic);
#   - the manual pages are UTF-8, read by man without a warning, and agree
#     with the installed programs' help (cmake/KelvoManPage.cmake check):
#     kelvo's English page in man1 and Russian page in ru/man1, each against
#     the help under that language;
#   - the desktop entry, the icons and the AppStream metadata pass
#     packaging/validate.sh (both validators, every icon size, the programs);
#   - the encrypted-file type: files encrypted by the package's kelvo with a
#     virtual token (token and fast mode) are application/x-kelvo-crypt in a
#     MIME database of the scratch root (xdg-mime), named .crypt, without a
#     suffix and named .bin; a plain x.bin is not; the desktop entry opens
#     the type with kelvo_cipher %F;
#   - the file-manager actions (Dolphin, Nemo, Files) as their file
#     managers read them (packaging/check-actions.py);
#   - kelvo_cipher's hand-written manual pages (English in man1, Russian in
#     ru/man1): the usage, every option, no warning from man;
#   - no maintainer scripts (Debian's triggers rebuild the MIME, icon and
#     desktop caches; the libraries are private), and lintian -I --pedantic
#     with no error, warning or hardening note on either package;
#   - the dependencies: pcscd, the shared libraries' packages found by
#     dpkg-shlibdeps, and vsmartcard-vpcd for kelvo-vtoken.
#
# Prints each check; exits 1 at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package-test: FAILED: $*" >&2
  exit 1
}
ok() {
  echo "  ok: $*"
}

echo "== building the packages =="
built="$(scripts/package.sh)" || fail "scripts/package.sh failed"
mapfile -t debs <<<"$built"
cipher_deb="" vtoken_deb=""
for deb in "${debs[@]}"; do
  case "${deb##*/}" in
    kelvo-cipher_*.deb) cipher_deb="$deb" ;;
    kelvo-vtoken_*.deb) vtoken_deb="$deb" ;;
  esac
done
[ -n "$cipher_deb" ] && [ -n "$vtoken_deb" ] || fail "scripts/package.sh made no kelvo-cipher and kelvo-vtoken packages"
ls -l "$cipher_deb" "$vtoken_deb"

version="$(dpkg-deb --field "$cipher_deb" Version)"
arch="$(dpkg-deb --field "$cipher_deb" Architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
[ "${cipher_deb##*/}" = "kelvo-cipher_${version}_${arch}.deb" ] ||
  fail "package file name ${cipher_deb##*/} is not kelvo-cipher_${version}_${arch}.deb"
[ "$(dpkg-deb --field "$vtoken_deb" Version)" = "$version" ] || fail "the packages' versions differ"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

echo "== contents =="
# The files (not folders) of a package, as absolute paths, sorted.
files_of() {
  dpkg-deb --fsys-tarfile "$1" | tar -t | sed -e 's|^\./|/|' -e '/\/$/d' | sort
}
lib="/usr/lib/$multiarch"
# Every file a package must hold, then a pattern every file must match.
check_contents() {
  local deb="$1" allowed="$2" listing file
  shift 2
  listing="$(files_of "$deb")"
  for file in "$@"; do
    grep -qxF "$file" <<<"$listing" || fail "${deb##*/} lacks $file"
  done
  while read -r file; do
    [[ "$file" =~ $allowed ]] || fail "${deb##*/} holds $file, which it should not"
  done <<<"$listing"
  ok "${deb##*/}: $(wc -l <<<"$listing") files, the expected ones"
}
check_contents "$cipher_deb" \
  "^(/usr/bin/(kelvo|kelvo_cipher)|$lib/kelvo-cipher/(libcard_wire\.so\.0(\.[0-9]+)*|libApp\.so)|/usr/share/man/(ru/)?man1/kelvo(_cipher)?\.1\.gz|/usr/share/doc/kelvo-cipher/(copyright|changelog\.gz)|/usr/share/lintian/overrides/kelvo-cipher|/usr/share/applications/[^/]+\.desktop|/usr/share/metainfo/[^/]+\.metainfo\.xml|/usr/share/icons/hicolor/[0-9x]+/apps/[^/]+\.png|/usr/share/icons/hicolor/scalable/apps/[^/]+\.svg|/usr/share/icons/hicolor/scalable/mimetypes/application-x-kelvo-crypt\.svg|/usr/share/mime/packages/kelvo-cipher\.xml|/usr/share/kio/servicemenus/kelvo-cipher-(en|de)crypt\.desktop|/usr/share/nemo/actions/kelvo-cipher-(en|de)crypt\.nemo_action|/usr/share/nautilus-python/extensions/kelvo-cipher-nautilus\.py)$" \
  /usr/bin/kelvo_cipher /usr/bin/kelvo "$lib/kelvo-cipher/libcard_wire.so.0" "$lib/kelvo-cipher/libApp.so" \
  /usr/share/man/man1/kelvo.1.gz /usr/share/man/man1/kelvo_cipher.1.gz \
  /usr/share/man/ru/man1/kelvo.1.gz /usr/share/man/ru/man1/kelvo_cipher.1.gz \
  /usr/share/doc/kelvo-cipher/copyright /usr/share/doc/kelvo-cipher/changelog.gz /usr/share/mime/packages/kelvo-cipher.xml \
  /usr/share/icons/hicolor/scalable/mimetypes/application-x-kelvo-crypt.svg
check_contents "$vtoken_deb" \
  "^/usr/(bin/kelvo_vtoken|share/man/man1/kelvo_vtoken\.1\.gz|share/doc/kelvo-vtoken/(copyright|changelog\.gz))$" \
  /usr/bin/kelvo_vtoken /usr/share/man/man1/kelvo_vtoken.1.gz \
  /usr/share/doc/kelvo-vtoken/copyright /usr/share/doc/kelvo-vtoken/changelog.gz
files_of "$cipher_deb" | grep -q '^/usr/share/applications/.*\.desktop$' ||
  fail "kelvo-cipher holds no desktop entry (packaging/CMakeLists.txt)"
files_of "$cipher_deb" | grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' ||
  fail "kelvo-cipher holds no AppStream metadata (packaging/CMakeLists.txt)"
files_of "$cipher_deb" | grep -q '^/usr/share/icons/hicolor/scalable/apps/.*\.svg$' ||
  fail "kelvo-cipher holds no scalable icon (packaging/CMakeLists.txt)"

dpkg -x "$cipher_deb" "$root"
dpkg -x "$vtoken_deb" "$root"
# No LD_LIBRARY_PATH: the programs find card_wire and App through their
# run paths alone.
bin="$root/usr/bin"

echo "== programs and libraries =="
for elf in "$bin/kelvo" "$bin/kelvo_cipher" "$bin/kelvo_vtoken" "$root$lib/kelvo-cipher/libcard_wire.so.0" \
  "$root$lib/kelvo-cipher/libApp.so"; do
  description="$(file -L "$elf")"
  [[ "$description" == *ELF* && "$description" == *", stripped"* ]] ||
    fail "${elf#"$root"} is not a stripped ELF file: $description"
done
ok "stripped"
for program in kelvo_cipher kelvo; do
  runpath="$(readelf -d "$bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  [ "$runpath" = "\$ORIGIN/../lib/$multiarch/kelvo-cipher" ] ||
    fail "$program's run path is '$runpath', not \$ORIGIN/../lib/$multiarch/kelvo-cipher"
done
for elf in "$bin/kelvo_vtoken" "$root$lib/kelvo-cipher/libcard_wire.so.0" "$root$lib/kelvo-cipher/libApp.so"; do
  if readelf -d "$elf" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "${elf#"$root"} has a run path"
  fi
done
for elf in "$bin/kelvo" "$bin/kelvo_cipher" "$bin/kelvo_vtoken"; do
  libraries="$(ldd "$elf")"
  if grep -q "not found" <<<"$libraries"; then
    fail "${elf#"$root"} misses libraries: $(grep "not found" <<<"$libraries" | tr '\n' ' ')"
  fi
  if grep -q "$PWD/build" <<<"$libraries"; then
    fail "${elf#"$root"} loads libraries from the build tree"
  fi
done
# Where PROGRAM loads LIBRARY from, without ".." in the path.
loaded_from() {
  local path
  path="$(ldd "$1" | sed -n "s|^[[:space:]]*$2 => \([^ ]*\) .*|\1|p")"
  [ -n "$path" ] && realpath "$path"
}
[ "$(loaded_from "$bin/kelvo_cipher" libApp.so)" = "$(realpath "$root$lib/kelvo-cipher/libApp.so")" ] ||
  fail "kelvo_cipher does not load the packaged libApp.so"
for elf in "$bin/kelvo" "$bin/kelvo_cipher"; do
  [ "$(loaded_from "$elf" libcard_wire.so.0)" = "$(realpath "$root$lib/kelvo-cipher/libcard_wire.so.0.1.0")" ] ||
    fail "${elf#"$root"} does not load the packaged libcard_wire.so.0"
done
if ldd "$bin/kelvo_vtoken" | grep -q libcard_wire; then
  fail "kelvo_vtoken links card_wire, which its package does not hold"
fi
ok "libraries resolve inside the package (card_wire, App)"

echo "== --version and help =="
for program in kelvo kelvo_cipher kelvo_vtoken; do
  # No display, no session bus, no PC/SC service: --version needs none of
  # them (QT_QPA_PLATFORM=xcb makes a Qt application without a display abort).
  output="$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb \
    PCSCLITE_CSOCK_NAME="$root/no-pcscd" timeout 10 "$bin/$program" --version)" ||
    fail "$program --version failed"
  [ "$output" = "$program $version" ] || fail "$program --version printed '$output', not '$program $version'"
  ok "$output"
done
# The help in each language, chosen explicitly (never the machine's locale).
help="$(env -u LANGUAGE LC_ALL=ru_RU.UTF-8 timeout 10 "$bin/kelvo" help)" || fail "kelvo help failed"
grep -q '^Команды:$' <<<"$help" || fail "kelvo help shows no commands"
grep -q -- '--version' <<<"$help" || fail "kelvo help does not mention --version"
help="$(env -u LANGUAGE LC_ALL=en_US.UTF-8 timeout 10 "$bin/kelvo" help)" || fail "kelvo help failed"
grep -q '^Commands:$' <<<"$help" || fail "kelvo help in English shows no commands"
if LC_ALL=C.UTF-8 grep -qP '[\x{0400}-\x{04FF}]' <<<"$help"; then
  fail "kelvo help in English holds Cyrillic text"
fi
ok "kelvo help, in Russian and in English"

echo "== manual pages =="
# A page: UTF-8, saying so to man, and read by man without a warning.
check_page_encoding() {
  gzip -dc "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null || fail "${1#"$root"} is not UTF-8"
  gzip -dc "$1" | head -n 1 | grep -qF -- '-*- coding: UTF-8 -*-' ||
    fail "${1#"$root"} does not declare its encoding for man"
  warnings="$(LC_ALL=C.UTF-8 man --warnings -l "$1" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man warns on ${1#"$root"}: $warnings"
}
# kelvo's pages: English in man1, Russian in ru/man1, each from the help
# under that language; kelvo_vtoken's one page.
for entry in kelvo:man1:en_US.UTF-8 kelvo:ru/man1:ru_RU.UTF-8 kelvo_vtoken:man1:C.UTF-8; do
  IFS=: read -r program folder locale <<<"$entry"
  page="$root/usr/share/man/$folder/$program.1.gz"
  check_page_encoding "$page"
  cmake -DMODE=check -DPROGRAM="$bin/$program" -DNAME="$program" -DLOCALE="$locale" -DPAGE="$page" \
    -P cmake/KelvoManPage.cmake >/dev/null || fail "$folder/$program.1 does not match \`$program help\`"
  ok "$folder/$program.1 matches \`$program help\` under $locale (UTF-8, no warning from man)"
done
if gzip -dc "$root/usr/share/man/man1/kelvo.1.gz" | LC_ALL=C.UTF-8 grep -qP '[\x{0400}-\x{04FF}]'; then
  fail "man1/kelvo.1 (English) holds Cyrillic text"
fi

# kelvo_cipher's pages are written by hand: each must show the usage and
# name every option.
for entry in "man1|kelvo_cipher [--encrypt | --decrypt] [FILE|FOLDER...]" \
  "ru/man1|kelvo_cipher [--encrypt | --decrypt] [ФАЙЛ|ПАПКА...]"; do
  folder="${entry%%|*}"
  usage="${entry#*|}"
  page="$root/usr/share/man/$folder/kelvo_cipher.1.gz"
  check_page_encoding "$page"
  rendered="$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$page" 2>/dev/null)" || fail "man cannot show $folder/kelvo_cipher.1"
  grep -qF "$usage" <<<"$rendered" || fail "$folder/kelvo_cipher.1 does not show the usage $usage"
  for option in --encrypt --decrypt --help --version; do
    grep -qE -- "^ +$option( |\$)" <<<"$rendered" || fail "$folder/kelvo_cipher.1 does not describe $option"
  done
  grep -qF "kelvo_cipher $version" <<<"$rendered" || fail "$folder/kelvo_cipher.1 is not of version $version"
  ok "$folder/kelvo_cipher.1: the usage and the options, version $version, no warning from man"
done
if gzip -dc "$root/usr/share/man/man1/kelvo_cipher.1.gz" | LC_ALL=C.UTF-8 grep -qP '[\x{0400}-\x{04FF}]'; then
  fail "man1/kelvo_cipher.1 (English) holds Cyrillic text"
fi
# Which page man shows: the English one by default, the Russian one in a
# Russian session. man only follows a locale the system has, so the two are
# compiled into a scratch folder (LOCPATH) when this machine lacks them.
locales="$root/locales"
mkdir -p "$locales"
if localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" >/dev/null 2>&1 &&
  localedef -i en_US -f UTF-8 "$locales/en_US.UTF-8" >/dev/null 2>&1; then
  for program in kelvo kelvo_cipher; do
    for entry in "en_US.UTF-8|man1" "ru_RU.UTF-8|ru/man1"; do
      shown="$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LOCPATH="$locales" LANG="${entry%%|*}" \
        MANPATH="$root/usr/share/man" man -w "$program" 2>/dev/null)"
      [ "$shown" = "$root/usr/share/man/${entry#*|}/$program.1.gz" ] ||
        fail "LANG=${entry%%|*} man $program shows '${shown#"$root"}', not the page in ${entry#*|}"
    done
  done
  ok "man kelvo and man kelvo_cipher: English by default, Russian under LANG=ru_RU.UTF-8"
else
  echo "  skipped: the pages man picks by language (localedef cannot make ru_RU.UTF-8 here)"
fi

echo "== desktop entry and AppStream metadata =="
# Both validators, the icon in every size and the programs the metadata
# names (packaging/validate.sh).
packaging/validate.sh "$root/usr" || fail "the desktop entry, icons or AppStream metadata fail their checks"
ok "desktop entry, icons and AppStream metadata"

echo "== the encrypted-file type =="
# Real encrypted files, made by the package's kelvo with a virtual token of
# the package's kelvo_vtoken (in a pcscd of its own, scripts/pcsc-isolate.sh,
# reading Debian's vpcd reader entry): one in token mode, one in fast mode,
# so the header rule is seen to hold for either mode flag.
scripts/pcsc-isolate.sh check || fail "the encrypted samples need a private pcscd (root, namespaces)"
samples="$root/samples"
mkdir -p "$samples"
printf 'Kelvo Cipher package check\n' >"$samples/plain.txt"
# The demo PIN of kelvo_vtoken and a marked pass phrase reach kelvo through
# the environment and a descriptor, never a file or a command line.
export KELVO_PACKAGE_SECRETS=$'1234\nkvPHRASE-package-check'
cat >"$samples/encrypt.sh" <<'EOF'
samples="$1"
for mode in token fast; do
  fast=()
  [ "$mode" = fast ] && fast=(--fast)
  kelvo encrypt-file "$samples/plain.txt" "$samples/$mode.txt.crypt" "${fast[@]}" --secrets-fd 3 \
    3<<<"$KELVO_PACKAGE_SECRETS" >"$samples/$mode.log" 2>&1 || exit 7
done
EOF
PATH="$bin:$PATH" scripts/pcsc-isolate.sh scripts/installed-token.sh "$samples" \
  bash "$samples/encrypt.sh" "$samples" ||
  fail "kelvo encrypt-file with a virtual token failed: $(cat "$samples"/*.log)"
for mode in token fast; do
  [ -s "$samples/$mode.txt.crypt" ] || fail "kelvo encrypt-file made no $mode-mode file"
done
ok "encrypted files made by the package's kelvo, in token and fast mode"
# The package's type in a MIME database of the scratch root, beside the
# machine's own types; GLib (gio, which xdg-mime runs for GNOME) reads the
# databases of XDG_DATA_DIRS and XDG_DATA_HOME.
XDG_DATA_DIRS="$root/usr/share" update-mime-database "$root/usr/share/mime" || fail "update-mime-database $root/usr/share/mime failed"
mkdir -p "$root/home"
filetype() {
  env XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME="$root/home" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
    xdg-mime query filetype "$1"
}
for mode in token fast; do
  cp "$samples/$mode.txt.crypt" "$samples/$mode-data"
  cp "$samples/$mode.txt.crypt" "$samples/$mode-data.bin"
  for file in "$mode.txt.crypt" "$mode-data" "$mode-data.bin"; do
    type="$(filetype "$samples/$file")"
    [ "$type" = application/x-kelvo-crypt ] ||
      fail "xdg-mime gives $file (a $mode-mode encrypted file) the type '$type', not application/x-kelvo-crypt"
  done
done
ok "encrypted files are application/x-kelvo-crypt: named .crypt, without a suffix, named .bin"
head -c 4096 /dev/urandom >"$samples/x.bin"
type="$(filetype "$samples/x.bin")"
[ -n "$type" ] && [ "$type" != application/x-kelvo-crypt ] ||
  fail "xdg-mime gives a plain x.bin the type '$type'"
ok "a plain x.bin is $type"
grep -qx 'MimeType=application/x-kelvo-crypt;' "$root"/usr/share/applications/*.desktop ||
  fail "the desktop entry does not list application/x-kelvo-crypt"
grep -qx 'Exec=kelvo_cipher %F' "$root"/usr/share/applications/*.desktop ||
  fail "the desktop entry does not start kelvo_cipher %F"
[ -s "$root/usr/share/icons/hicolor/scalable/mimetypes/application-x-kelvo-crypt.svg" ] ||
  fail "kelvo-cipher holds no icon for application/x-kelvo-crypt"
ok "the desktop entry opens the type's files (Exec=kelvo_cipher %F); the type has its icon"
# As desktop-file-utils' trigger does on the machine: the entry becomes an
# application of the type, and so its default where the user chose none.
update-desktop-database "$root/usr/share/applications" || fail "update-desktop-database failed"
entry="$(basename "$(ls "$root"/usr/share/applications/*.desktop)")"
mkdir -p "$root/config"
default="$(env XDG_CURRENT_DESKTOP=GNOME XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/home" \
  XDG_DATA_DIRS="$root/usr/share:/usr/share" xdg-mime query default application/x-kelvo-crypt)" || true
[ "$default" = "$entry" ] || fail "xdg-mime gives '$default' as the type's default, not $entry"
ok "the type's default application: $default"

echo "== file-manager actions =="
# Dolphin's service menus, Nemo's actions and the Files extension, each
# read as its file manager reads it (packaging/check-actions.py).
app_id="$(basename "$(ls "$root"/usr/share/metainfo/*.metainfo.xml)" .metainfo.xml)"
packaging/check-actions.py "$root/usr" "$app_id" || fail "the file-manager actions fail their checks"
ok "Dolphin, Nemo and Files actions"

echo "== dependencies =="
# The package names in the Depends field of a package, one per line.
depends_of() {
  dpkg-deb --field "$1" Depends | tr ',' '\n' | sed -e 's/([^)]*)//' -e 's/^ *//' -e 's/ *$//'
}
# True when the Depends field of DEB names PACKAGE (with or without a version).
depends_on() {
  depends_of "$1" | grep -qxF "$2"
}
for package in pcscd libpcsclite1 libqt6widgets6 libqt6core6 libqt6svg6 libqt6dbus6 libc6 libstdc++6 \
  libbz2-1.0 zlib1g; do
  depends_on "$cipher_deb" "$package" || fail "kelvo-cipher does not depend on $package"
done
ok "kelvo-cipher Depends: $(dpkg-deb --field "$cipher_deb" Depends)"
# The Files extension needs nautilus-python; Nautilus users install it.
dpkg-deb --field "$cipher_deb" Suggests | tr ',' '\n' | sed 's/^ *//' | grep -qx python3-nautilus ||
  fail "kelvo-cipher does not suggest python3-nautilus"
ok "kelvo-cipher Suggests: $(dpkg-deb --field "$cipher_deb" Suggests)"
for package in pcscd vsmartcard-vpcd libpcsclite1 libc6; do
  depends_on "$vtoken_deb" "$package" || fail "kelvo-vtoken does not depend on $package"
done
if depends_of "$vtoken_deb" | grep -q '^libqt6'; then
  fail "kelvo-vtoken depends on Qt, which kelvo_vtoken does not use"
fi
ok "kelvo-vtoken Depends: $(dpkg-deb --field "$vtoken_deb" Depends)"
echo "== maintainer scripts and lintian =="
# The MIME database, the icon caches and the desktop database are rebuilt by
# the triggers of shared-mime-info, hicolor-icon-theme and
# desktop-file-utils; the libraries are private and need no ldconfig. So
# neither package has a maintainer script.
for deb in "$cipher_deb" "$vtoken_deb"; do
  scripts="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -E '^(pre|post)(inst|rm)$' || true)"
  [ -z "$scripts" ] || fail "${deb##*/} has maintainer scripts: $(tr '\n' ' ' <<<"$scripts")"
done
ok "no maintainer scripts"
# Errors and warnings fail, and so do the hardening notes (the programs are
# built with dpkg-buildflags' hardening flags); other notes are printed.
# The package's own overrides (share/lintian/overrides) hold only the
# fortify note on card_wire, with its reason.
lintian_report="$(lintian -I --pedantic "$cipher_deb" "$vtoken_deb" 2>&1 | grep -v '^running with root privileges')" || true
[ -n "$lintian_report" ] && echo "$lintian_report"
if grep -qE '^(E|W): ' <<<"$lintian_report"; then
  fail "lintian reports errors or warnings: $(grep -E '^(E|W): ' <<<"$lintian_report" | tr '\n' ' ')"
fi
if grep -qE '^I: .*hardening-' <<<"$lintian_report"; then
  fail "lintian: hardening not applied: $(grep -E '^I: .*hardening-' <<<"$lintian_report" | tr '\n' ' ')"
fi
overrides="$(grep -v -e '^#' -e '^$' "$root/usr/share/lintian/overrides/kelvo-cipher")"
[ "$overrides" = 'kelvo-cipher: hardening-no-fortify-functions [usr/lib/*/kelvo-cipher/libcard_wire.so.*]' ] ||
  fail "kelvo-cipher overrides other lintian tags: $overrides"
# The override is right only while card_wire is fortified at all.
card_wire_imports="$(nm -D --undefined-only "$root$lib/kelvo-cipher/libcard_wire.so.0")"
grep -q '__[a-z_]*_chk@' <<<"$card_wire_imports" ||
  fail "card_wire calls no fortified function: _FORTIFY_SOURCE did not reach it"
ok "lintian -I --pedantic: no error, no warning, no hardening note"

echo "package-test: all checks passed"
