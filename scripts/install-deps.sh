#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it only calls apt-get when something is missing. lsscsi is a peer tool the
# real-kernel timing run (tests/kernel/bench.sh) compares against; lld links
# the test command's sanitizer builds.
set -euo pipefail
PKGS=(build-essential cmake pkg-config git googletest libgtest-dev libgmock-dev
      libexpat1-dev zlib1g-dev libsafec-dev nlohmann-json3-dev libcli11-dev
      lsscsi lld)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
