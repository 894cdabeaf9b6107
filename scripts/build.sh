#!/usr/bin/env bash
# Installs what is needed, builds the release tree in build/ and runs
# discovery of this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ $# -eq 0 ]; then set -- discover; fi
exec build/bin/vorn "$@"
