#!/usr/bin/env bash
# Installs what is missing, builds, and runs what the project has to run so
# far: the C interface check of the card_wire library and the cipher
# benchmark against libgcrypt. The application and the virtual token are
# not built yet.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
build/default/tests/c_api_test
build/default/bench/gost_bench
