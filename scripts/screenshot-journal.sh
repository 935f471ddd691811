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

root="$(cd "$(dirname "$0")/.." && pwd)"
prog="$root/build/tools/journal_screenshot/journal_screenshot"
if [ ! -x "$prog" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target journal_screenshot)
fi
command -v xvfb-run >/dev/null || { echo "screenshot-journal.sh: xvfb-run missing (scripts/install-deps.sh)" >&2; exit 1; }

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$prog" "$out" "$side"
echo "$out"
