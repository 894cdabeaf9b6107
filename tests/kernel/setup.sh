#!/usr/bin/env bash
# Prepares a machine for the real-kernel tests:
#   - the Debian packages that boot and inspect the test machine
#     (qemu-system-x86, busybox-static, cpio, sg3-utils, nvme-cli);
#   - a Debian cloud kernel, unpacked (never installed) into CACHE_DIR/kernel.
#
# Usage: setup.sh CACHE_DIR
#
# Safe to run again: apt-get runs only for a missing package, and the kernel
# is fetched only when CACHE_DIR/kernel/VERSION is absent. VORN_KERNEL_VERSION
# picks a kernel version (e.g. 6.1.0-58-cloud-amd64) instead of the one the
# meta-package currently points at.
#
# Exit status: 0 ready, 77 this machine cannot run the tests (not x86-64 Linux
# with apt, or packages missing and no way to install them), 1 other failure.
set -euo pipefail

SKIP=77
CACHE_DIR=${1:?usage: setup.sh CACHE_DIR}
KDIR="$CACHE_DIR/kernel"
PKGS=(qemu-system-x86 busybox-static cpio sg3-utils nvme-cli)

say() { echo "kernel-setup: $*"; }
skip() { say "SKIP: $*"; exit $SKIP; }

[ "$(uname -m)" = x86_64 ] || skip "needs an x86-64 host (this is $(uname -m))"
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null ||
  skip "needs a Debian system with apt-get"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then SUDO="sudo -n"; else SUDO="none"; fi
fi

apt_updated=0
apt_update() {
  [ $apt_updated -eq 1 ] && return 0
  say "apt-get update"
  $SUDO apt-get update -qq
  apt_updated=1
}

# 1. packages
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$SUDO" = none ] && skip "packages missing (${missing[*]}) and not root"
  apt_update || skip "apt-get update failed"
  say "installing ${missing[*]}"
  mkdir -p "$CACHE_DIR"
  if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
       >"$CACHE_DIR/apt-install.log" 2>&1; then
    tail -n 20 "$CACHE_DIR/apt-install.log"
    skip "could not install ${missing[*]}"
  fi
fi
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not found after install"

# 2. kernel
if [ -s "$KDIR/VERSION" ]; then
  ver=$(cat "$KDIR/VERSION")
  if [ -f "$KDIR/root/boot/vmlinuz-$ver" ] && [ -d "$KDIR/root/lib/modules/$ver" ] &&
     { [ -z "${VORN_KERNEL_VERSION:-}" ] || [ "$VORN_KERNEL_VERSION" = "$ver" ]; }; then
    say "kernel $ver ready in $KDIR"
    exit 0
  fi
fi

current_version() {
  # The cloud meta-package depends on exactly one versioned image package.
  apt-cache depends linux-image-cloud-amd64 2>/dev/null |
    sed -n 's/^ *Depends: linux-image-\(.*-cloud-amd64\)$/\1/p' | head -n1
}
ver=${VORN_KERNEL_VERSION:-}
if [ -z "$ver" ]; then
  ver=$(current_version)
  if [ -z "$ver" ]; then
    apt_update 2>/dev/null || true
    ver=$(current_version)
  fi
fi
[ -n "$ver" ] || skip "no linux-image-*-cloud-amd64 package known to apt"

mkdir -p "$CACHE_DIR"
tmp=$(mktemp -d "$CACHE_DIR/.fetch.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
say "fetching linux-image-$ver"
(cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download "linux-image-$ver" >/dev/null) || {
  apt_update 2>/dev/null || true
  (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download "linux-image-$ver" >/dev/null)
} || skip "could not download linux-image-$ver"
deb=$(ls "$tmp"/linux-image-*.deb)
dpkg-deb -x "$deb" "$tmp/root"
[ -f "$tmp/root/boot/vmlinuz-$ver" ] || { say "no vmlinuz-$ver in $deb"; exit 1; }
rm -rf "$KDIR"
mkdir -p "$KDIR"
mv "$tmp/root" "$KDIR/root"
echo "$ver" > "$KDIR/VERSION"
say "kernel $ver ready in $KDIR"
