#!/usr/bin/env bash
# Installs what is needed, builds the release tree in build/ and runs
# discovery of this machine (arguments given are handed to vorn instead):
# scripts/discover-tree.sh shows the tree, an incomplete one too (the job
# then exits 3, as vorn does), and the simulated rack-server where this
# machine shows no drive or volume. JOBS
# sets the build's parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"
if [ $# -gt 0 ]; then
  exec build/bin/vorn "$@"
fi
exec scripts/discover-tree.sh build/bin
