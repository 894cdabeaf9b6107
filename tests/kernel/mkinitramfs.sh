#!/usr/bin/env bash
# Builds the initramfs of the real-kernel test machine: busybox, /init, the
# test program with the shared libraries it loads, the kernel modules the tests
# need (with their dependencies) and the reference tools sg_inq, sg_vpd, sg_modes,
# sg_readcap, sg_write_buffer, sg_opcodes, sg_logs, sg_sat_identify and nvme.
#
# Usage: mkinitramfs.sh KERNEL_DIR PROGRAM OUTPUT
#   KERNEL_DIR  the folder setup.sh filled (holds VERSION and root/)
#   PROGRAM     the test program; it runs as /vorn/<its name>
#   OUTPUT      the gzip-compressed cpio archive to write
#
# Environment:
#   VORN_KERNEL_MODULES      modules to load, in this order (dependencies are
#                            added in front of their users)
#   VORN_SCSI_DEBUG_PARAMS   parameters of scsi_debug (see scsidebug.sh)
#   VORN_INITRAMFS_EXTRA     more programs to put in /bin, with the libraries
#                            they load: command names (found on PATH) or
#                            paths (the timing run, bench.sh, adds its peer
#                            tools and its stopwatch); none by default
#   VORN_PCI_IDS             a PCI id database to put at
#                            /usr/share/misc/pci.ids (none by default)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
KERNEL_DIR=${1:?usage: mkinitramfs.sh KERNEL_DIR PROGRAM OUTPUT}
PROGRAM=${2:?usage: mkinitramfs.sh KERNEL_DIR PROGRAM OUTPUT}
OUTPUT=${3:?usage: mkinitramfs.sh KERNEL_DIR PROGRAM OUTPUT}
MODULES=${VORN_KERNEL_MODULES:-scsi_common scsi_mod sg sd_mod libata ata_piix scsi_debug}
# shellcheck source=SCRIPTDIR/scsidebug.sh
. "$HERE/scsidebug.sh"

die() { echo "mkinitramfs: $*" >&2; exit 1; }

ver=$(cat "$KERNEL_DIR/VERSION")
moddir="$KERNEL_DIR/root/lib/modules/$ver"
[ -d "$moddir" ] || die "no modules in $moddir"
[ -x "$PROGRAM" ] || die "no program $PROGRAM"
for t in busybox cpio gzip sg_inq sg_vpd sg_modes sg_readcap sg_write_buffer sg_opcodes sg_logs sg_sat_identify nvme ldd; do
  command -v "$t" >/dev/null || die "$t not found (run setup.sh)"
done
BUSYBOX=$(command -v busybox)
file -L "$BUSYBOX" 2>/dev/null | grep -q 'statically linked' ||
  ldd "$BUSYBOX" 2>&1 | grep -q 'not a dynamic executable' || die "$BUSYBOX is not static (install busybox-static)"

stage=$(mktemp -d "${OUTPUT}.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,dev,proc,sys,tmp,etc/vorn,vorn,lib/modules}
cp "$BUSYBOX" "$stage/bin/busybox"

# An executable and everything it loads; libraries keep their host path so the
# loader's default search path and any build-tree RPATH find them.
copy_with_libs() {
  local exe=$1 dest=$2 lib
  cp -L "$exe" "$stage$dest"
  chmod 755 "$stage$dest"
  while read -r lib; do
    [ -n "$lib" ] || continue
    [ -e "$stage$lib" ] && continue
    mkdir -p "$stage$(dirname "$lib")"
    cp -L "$lib" "$stage$lib"
  done < <(ldd "$exe" 2>/dev/null | sed -n -e 's/.*=> \(\/[^ ]*\) (0x.*/\1/p' -e 's/^[[:space:]]*\(\/[^ ]*\) (0x.*/\1/p')
  if ldd "$exe" 2>/dev/null | grep -q 'not found'; then
    die "$exe: $(ldd "$exe" | grep 'not found' | tr '\n' ' ')"
  fi
}
prog_name=$(basename "$PROGRAM")
copy_with_libs "$PROGRAM" "/vorn/$prog_name"
copy_with_libs "$(command -v sg_inq)" /bin/sg_inq
copy_with_libs "$(command -v sg_vpd)" /bin/sg_vpd
copy_with_libs "$(command -v sg_modes)" /bin/sg_modes
copy_with_libs "$(command -v nvme)" /bin/nvme
copy_with_libs "$(command -v sg_readcap)" /bin/sg_readcap
copy_with_libs "$(command -v sg_write_buffer)" /bin/sg_write_buffer
copy_with_libs "$(command -v sg_opcodes)" /bin/sg_opcodes
copy_with_libs "$(command -v sg_logs)" /bin/sg_logs
copy_with_libs "$(command -v sg_sat_identify)" /bin/sg_sat_identify
if [ -n "${VORN_PCI_IDS:-}" ]; then
  [ -s "$VORN_PCI_IDS" ] || die "no PCI id database $VORN_PCI_IDS"
  mkdir -p "$stage/usr/share/misc"
  cp "$VORN_PCI_IDS" "$stage/usr/share/misc/pci.ids"
fi
for extra in ${VORN_INITRAMFS_EXTRA:-}; do
  path=$(command -v "$extra") || die "$extra not found (VORN_INITRAMFS_EXTRA)"
  copy_with_libs "$path" "/bin/$(basename "$extra")"
done
# The whole program beside the test program's build: the vorn executable and
# the client library it loads from its own folder.
VORN_CLI=${VORN_CLI:-$(dirname "$PROGRAM")/../bin/vorn}
if [ -x "$VORN_CLI" ] && [ -e "$(dirname "$VORN_CLI")/libsetup.so" ]; then
  mkdir -p "$stage/vorn/bin"
  copy_with_libs "$VORN_CLI" /vorn/bin/vorn
  copy_with_libs "$(dirname "$VORN_CLI")/libsetup.so" /vorn/bin/libsetup.so
fi
echo "/vorn/$prog_name" > "$stage/etc/vorn/program"

# Modules: resolve each name to its file, put dependencies first, store them
# uncompressed (busybox insmod does not read every compression). A module
# the kernel has built in (modules.builtin: virtio_pci on 6.12, for one) is
# there already and is left out.
declare -A modfile=() placed=() builtin=()
if [ -f "$moddir/modules.builtin" ]; then
  while read -r f; do
    n=${f##*/}; n=${n%%.ko*}; n=${n//-/_}
    builtin[$n]=1
  done < "$moddir/modules.builtin"
fi
while IFS=' ' read -r n f; do
  n=${n%%.ko*}; n=${n//-/_}
  modfile[$n]=$f
done < <(find "$moddir/kernel" \( -name '*.ko' -o -name '*.ko.xz' -o -name '*.ko.zst' -o -name '*.ko.gz' \) -printf '%f %p\n')

need() { command -v "$1" >/dev/null || die "$1 not found, needed for $2 (apt-get install $3)"; }
unpack_module() {
  case $1 in
    *.xz) need xz "$1" xz-utils ;;
    *.zst) need zstd "$1" zstd ;;
  esac
  case $1 in
    *.ko) cat "$1" ;;
    *.ko.xz) xz -dc "$1" ;;
    *.ko.zst) zstd -qdc "$1" ;;
    *.ko.gz) gzip -dc "$1" ;;
  esac
}
order=()
place() {
  local n=${1//-/_} d deps
  [ -n "${placed[$n]:-}" ] && return 0
  if [ -z "${modfile[$n]:-}" ] && [ -n "${builtin[$n]:-}" ]; then
    placed[$n]=1
    return 0
  fi
  [ -n "${modfile[$n]:-}" ] || die "module $n not in kernel $ver"
  placed[$n]=1
  unpack_module "${modfile[$n]}" > "$stage/lib/modules/$n.ko" || die "cannot unpack ${modfile[$n]}"
  deps=$(tr '\0' '\n' < "$stage/lib/modules/$n.ko" | sed -n 's/^depends=//p' | head -n1)
  for d in ${deps//,/ }; do place "$d"; done
  order+=("$n")
}
for m in $MODULES; do place "$m"; done
for n in "${order[@]}"; do
  params=""
  [ "$n" = scsi_debug ] && params=$SCSI_DEBUG_PARAMS
  echo "$n $params"
done > "$stage/etc/vorn/modules"

cp "$HERE/init.sh" "$stage/init"
chmod 755 "$stage/init"

(cd "$stage" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet) | gzip -1 > "$OUTPUT.tmp"
mv "$OUTPUT.tmp" "$OUTPUT"
echo "mkinitramfs: $OUTPUT ($(du -h "$OUTPUT" | cut -f1), kernel $ver, modules: ${order[*]})"
