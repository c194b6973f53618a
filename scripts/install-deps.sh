#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Kelvo
# Cipher need. Idempotent: asks apt only when a package is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # token layer
  libpcsclite-dev
  # virtual tokens in virtual readers: a private pcscd with the vpcd driver
  pcscd vsmartcard-vpcd
  # each test's readers on a loopback of its own (scripts/pcsc-isolate.sh)
  iproute2
  # tests and benchmarks (libgcrypt is the cipher's reference, never linked
  # into the product)
  libgtest-dev libgmock-dev libbenchmark-dev libgcrypt20-dev zlib1g-dev
  # the notepad is stored compressed with bzip2
  libbz2-dev
  # the libFuzzer target over the channel decoders (libFuzzer and the
  # sanitizer runtimes of clang 14 are in libclang-rt-14-dev)
  clang libclang-rt-14-dev
  # the desktop application: Qt 6 and coroutines over it, SVG for the logos
  # and icons, Qt's own Russian texts, the translation tools (lupdate,
  # lrelease) and their CMake functions
  qt6-base-dev qcoro-qt6-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n
  qt6-l10n-tools qt6-tools-dev
  # screenshots of the real window
  xvfb xauth x11-apps imagemagick
  # a private session bus for the theme test's stand-in desktop portal
  dbus-daemon
  # the Debian packages (scripts/package.sh): dpkg-shlibdeps and
  # dpkg-architecture; their checks (scripts/package-test.sh,
  # scripts/package-check.sh): file, the desktop entry and AppStream
  # validators, xwininfo for the application's window under Xvfb
  dpkg-dev file desktop-file-utils appstream x11-utils
  # the encrypted-file type's checks: a MIME database of the unpacked
  # package and xdg-mime over GLib's gio; lintian on both packages
  shared-mime-info xdg-utils libglib2.0-bin lintian
  # the application icons rendered from their SVG (packaging/)
  librsvg2-bin
)

# npm fetches the application's font (below); Debian's package when the
# machine has none.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Montserrat font (SIL Open Font License, with Cyrillic) that the build
# bundles into the application: the 400, 500, 600 and 700 weights and the
# licence, from the npm package of the Google Fonts family, into
# third_party/montserrat/ (not committed). Skipped when they are there; when
# the registry cannot be reached the application keeps the system font, so
# this only warns.
fetch_montserrat() {
  local package="@expo-google-fonts/montserrat" version="0.4.2"
  local target
  target="$(cd "$(dirname "$0")/.." && pwd)/third_party/montserrat"
  local weights=(400Regular 500Medium 600SemiBold 700Bold)
  local complete=1 weight
  for weight in "${weights[@]}"; do
    [ -s "$target/Montserrat_$weight.ttf" ] || complete=0
  done
  [ -s "$target/OFL.txt" ] || complete=0
  if [ "$complete" -eq 1 ]; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "warning: npm is missing; the application will use the system font" >&2
    return 0
  fi
  local cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/kelvo-cipher/npm"
  local tarball="$cache/expo-google-fonts-montserrat-$version.tgz"
  mkdir -p "$cache"
  if [ ! -s "$tarball" ]; then
    echo "Fetching $package@$version"
    if ! (cd "$cache" && timeout 300 npm pack --silent "$package@$version" >/dev/null); then
      echo "warning: could not fetch $package; the application will use the system font" >&2
      rm -f "$tarball"
      return 0
    fi
  fi
  local unpacked
  unpacked="$(mktemp -d)"
  if ! tar -xzf "$tarball" -C "$unpacked"; then
    echo "warning: $tarball is damaged; removed, the next run fetches it again" >&2
    rm -rf "$unpacked" "$tarball"
    return 0
  fi
  mkdir -p "$target"
  for weight in "${weights[@]}"; do
    if ! cp "$unpacked/package/$weight/Montserrat_$weight.ttf" "$target/"; then
      echo "warning: $package has no Montserrat_$weight.ttf" >&2
    fi
  done
  if ! cp "$unpacked/package/LICENSE_FONT" "$target/OFL.txt"; then
    echo "warning: $package has no licence text" >&2
  fi
  rm -rf "$unpacked"
}
fetch_montserrat
