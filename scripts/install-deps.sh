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
  # tests and benchmarks (libgcrypt is the cipher's reference, never linked
  # into the product)
  libgtest-dev libgmock-dev libbenchmark-dev libgcrypt20-dev zlib1g-dev
  # the libFuzzer target over the channel decoders (libFuzzer and the
  # sanitizer runtimes of clang 14 are in libclang-rt-14-dev)
  clang libclang-rt-14-dev
  # the desktop application: Qt 6 and coroutines over it, SVG for the logos
  # and icons, Qt's own Russian texts
  qt6-base-dev qcoro-qt6-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n
  # screenshots of the real window
  xvfb xauth x11-apps imagemagick
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
