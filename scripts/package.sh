#!/usr/bin/env bash
# Builds the Debian packages kelvo-cipher and kelvo-vtoken from a Release
# build of their own (preset `package`: build/package, no tests or
# benchmarks) and prints their paths, one per line:
#
#   scripts/package.sh      ->  build/package/packages/kelvo-cipher_<version>_<arch>.deb
#                               build/package/packages/kelvo-vtoken_<version>_<arch>.deb
#
# Needs the packages of scripts/install-deps.sh (dpkg-dev for dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset package >&2
cmake --build --preset package -j "$(nproc)" >&2
out=build/package/packages
# Old packages of another version would be picked up by the checks.
rm -rf "$out"
(cd build/package && cpack -G DEB --config CPackConfig.cmake >&2)
ls "$out"/kelvo-cipher_*.deb "$out"/kelvo-vtoken_*.deb
