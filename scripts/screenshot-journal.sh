#!/usr/bin/env bash
# Makes a picture of the journal grids with a few rows (the sent side, or the
# received side with "Cible") in a virtual X display, at the program's fonts.
# Builds the default preset first when the program is missing.
# usage: scripts/screenshot-journal.sh OUT.png [Source|Cible]
set -euo pipefail
out="${1:?usage: screenshot-journal.sh OUT.png [Source|Cible]}"
side="${2:-Source}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
case "$side" in Source|Cible) ;; *) echo "screenshot-journal.sh: side is Source or Cible" >&2; exit 2 ;; esac

. "$(dirname "$0")/xvfb-tool.sh"
xvfb_tool journal_screenshot "$out" "$side"
echo "$out"
