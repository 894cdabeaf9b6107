#!/usr/bin/env bash
# Installs what is needed, builds the release tree in build/ and runs
# discovery of this machine (arguments given are handed to vorn instead).
# Where this machine shows no drive or volume below its adapters (a laptop,
# a VM), it says so and shows the same discovery of the simulated
# rack-server machine, labelled as simulated. JOBS sets the build's
# parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"
if [ $# -gt 0 ]; then
  exec build/bin/vorn "$@"
fi
tree="$(build/bin/vorn discover)"
printf '%s\n' "$tree"
# Rows of the tree two levels below the root (drives, volumes, enclosures)
# have an ID indented by four blanks or more.
if ! printf '%s\n' "$tree" | tail -n +2 | grep -q '^    '; then
  echo "vorn found no drives or volumes on this machine; here is the simulated rack-server instead:"
  echo "=== SIMULATED MACHINE rack-server (vorn-sim, not this machine) ==="
  build/bin/vorn-sim rack-server discover
fi
