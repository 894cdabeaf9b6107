#!/usr/bin/env bash
# Shows `vorn discover` of this machine with the vorn built in BINDIR (the
# main job's last step; scripts/build.sh runs it). A look that is
# incomplete (vorn exits 3: something did not answer, named in its
# warnings) shows its tree all the same, says so, and ends with that
# status 3, as vorn did (after the simulated machine below, when it is
# shown). Where this machine
# shows no drive or volume below its adapters (a laptop, a VM), it says so
# and shows the same discovery of the simulated rack-server machine,
# labelled as simulated.
set -euo pipefail
bin="${1:?usage: discover-tree.sh BINDIR}"
status=0
tree="$("$bin/vorn" discover)" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  exit "$status"
fi
printf '%s\n' "$tree"
if [ "$status" -eq 3 ]; then
  echo "vorn: this look was incomplete (vorn discover exit status 3): what did not answer is named above and marked in the tree" >&2
fi
# Rows of the tree two levels below the root (drives, volumes, enclosures)
# have an ID indented by four blanks or more.
if ! printf '%s\n' "$tree" | tail -n +2 | grep -q '^    '; then
  echo "vorn found no drives or volumes on this machine; here is the simulated rack-server instead:"
  echo "=== SIMULATED MACHINE rack-server (vorn-sim, not this machine) ==="
  "$bin/vorn-sim" rack-server discover
fi
exit "$status"
