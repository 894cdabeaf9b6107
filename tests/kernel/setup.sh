#!/usr/bin/env bash
# Prepares a machine for the real-kernel tests:
#   - the Debian packages that boot and inspect the test machine
#     (qemu-system-x86, busybox-static, cpio, sg3-utils, nvme-cli);
#   - a Debian cloud kernel, unpacked (never installed) into CACHE_DIR/kernel;
#   - Debian's standard kernel (the one servers run, with the ahci, mptsas,
#     megaraid_sas, sym53c8xx, vmw_pvscsi and virtio_scsi modules the cloud
#     kernel lacks), unpacked into CACHE_DIR/kernel-amd64;
#   - the standard kernel of the next series, 6.12 (the one Debian 13 runs,
#     as Debian 12 builds it: linux-image-6.12.*+deb12-amd64-unsigned), unpacked
#     into CACHE_DIR/kernel-amd64-6.12;
#   - the PCI id database of the pci.ids package, unpacked (not installed)
#     into CACHE_DIR/pci.ids.
#
# Usage: setup.sh CACHE_DIR
#
# Safe to run again: apt-get runs only for a missing package, and a kernel
# is fetched only when its VERSION file is absent. VORN_KERNEL_VERSION picks
# the cloud kernel's version (e.g. 6.1.0-58-cloud-amd64),
# VORN_SERVER_KERNEL_VERSION the standard kernel's (e.g. 6.1.0-58-amd64) and
# VORN_SERVER_KERNEL_VERSION_6_12 the 6.12 one's (e.g. 6.12.118+deb12-amd64)
# instead of the ones the meta-packages currently point at.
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

# 2. kernels: META (the meta-package naming the current version: its one
# dependency is linux-image-VERSION), folder, pinned version, and the suffix
# of the image package's name after linux-image-VERSION ("" or "-unsigned").
fetch_kernel() {
  local meta=$1 kdir=$2 ver=$3 suffix=$4 tmp deb pkg
  if [ -s "$kdir/VERSION" ]; then
    local have
    have=$(cat "$kdir/VERSION")
    if [ -f "$kdir/root/boot/vmlinuz-$have" ] && [ -d "$kdir/root/lib/modules/$have" ] &&
       { [ -z "$ver" ] || [ "$ver" = "$have" ]; }; then
      say "kernel $have ready in $kdir"
      return 0
    fi
  fi
  # The meta-package depends on exactly one versioned image package.
  current_version() {
    apt-cache depends "$meta" 2>/dev/null |
      sed -n 's/^ *Depends: linux-image-\(.*-amd64\)$/\1/p' | head -n1
  }
  if [ -z "$ver" ]; then
    ver=$(current_version)
    if [ -z "$ver" ]; then
      apt_update 2>/dev/null || true
      ver=$(current_version)
    fi
  fi
  [ -n "$ver" ] || skip "no kernel known to apt through $meta"
  pkg="linux-image-$ver$suffix"
  mkdir -p "$CACHE_DIR"
  tmp=$(mktemp -d "$CACHE_DIR/.fetch.XXXXXX")
  say "fetching $pkg"
  (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download "$pkg" >/dev/null) || {
    apt_update 2>/dev/null || true
    (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download "$pkg" >/dev/null)
  } || { rm -rf "$tmp"; skip "could not download $pkg"; }
  deb=$(ls "$tmp"/linux-image-*.deb)
  dpkg-deb -x "$deb" "$tmp/root"
  [ -f "$tmp/root/boot/vmlinuz-$ver" ] || { say "no vmlinuz-$ver in $deb"; rm -rf "$tmp"; exit 1; }
  rm -rf "$kdir"
  mkdir -p "$kdir"
  mv "$tmp/root" "$kdir/root"
  rm -rf "$tmp"
  echo "$ver" > "$kdir/VERSION"
  say "kernel $ver ready in $kdir"
}
fetch_kernel linux-image-cloud-amd64 "$KDIR" "${VORN_KERNEL_VERSION:-}" ""
fetch_kernel linux-image-amd64 "$CACHE_DIR/kernel-amd64" "${VORN_SERVER_KERNEL_VERSION:-}" ""
fetch_kernel linux-image-6.12-amd64 "$CACHE_DIR/kernel-amd64-6.12" "${VORN_SERVER_KERNEL_VERSION_6_12:-}" -unsigned

# 3. the PCI id database, as servers have it (/usr/share/misc/pci.ids).
if [ ! -s "$CACHE_DIR/pci.ids" ]; then
  tmp=$(mktemp -d "$CACHE_DIR/.fetch.XXXXXX")
  say "fetching pci.ids"
  if (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download pci.ids >/dev/null 2>&1) ||
     { apt_update 2>/dev/null || true; (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download pci.ids >/dev/null); }; then
    dpkg-deb -x "$(ls "$tmp"/pci.ids_*.deb)" "$tmp/root"
    cp "$tmp/root/usr/share/misc/pci.ids" "$CACHE_DIR/pci.ids"
  fi
  rm -rf "$tmp"
  [ -s "$CACHE_DIR/pci.ids" ] || skip "could not fetch the pci.ids package"
fi
say "PCI id database ready in $CACHE_DIR/pci.ids"
