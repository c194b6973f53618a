#!/usr/bin/env bash
# Builds the Debian packages kelvo-cipher and kelvo-vtoken from a Release
# build of their own (preset `package`: build/package, no tests or
# benchmarks) and prints their paths, one per line:
#
#   scripts/package.sh      ->  build/package/packages/kelvo-cipher_<version>_<arch>.deb
#                               build/package/packages/kelvo-vtoken_<version>_<arch>.deb
#
# Compiled and linked with Debian's flags (dpkg-buildflags, with all the
# hardening features: stack protector, fortified functions, read-only
# relocations bound at start-up). KELVO_BUILD_JOBS caps the build's jobs
# (default: the processors).
#
# Needs the packages of scripts/install-deps.sh (dpkg-dev for dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
flag() {
  DEB_BUILD_MAINT_OPTIONS="hardening=+all" dpkg-buildflags --get "$1"
}
cppflags="$(flag CPPFLAGS)"
ldflags="$(flag LDFLAGS)"
cmake --preset package \
  -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >&2
cmake --build --preset package -j "${KELVO_BUILD_JOBS:-$(nproc)}" >&2
out=build/package/packages
# Old packages of another version would be picked up by the checks.
rm -rf "$out"
(cd build/package && cpack -G DEB --config CPackConfig.cmake >&2)
ls "$out"/kelvo-cipher_*.deb "$out"/kelvo-vtoken_*.deb
