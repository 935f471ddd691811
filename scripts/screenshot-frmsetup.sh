#!/usr/bin/env bash
# Makes pictures of the options dialog's pages (frmsetup-general.png,
# frmsetup-emission.png with the peer rows, frmsetup-reception.png,
# frmsetup-log.png) in a virtual X display, at the program's fonts.
# Builds the default preset first when the tool is missing.
# usage: scripts/screenshot-frmsetup.sh OUT_DIR
set -euo pipefail
out="${1:?usage: screenshot-frmsetup.sh OUT_DIR}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
mkdir -p "$out"

root="$(cd "$(dirname "$0")/.." && pwd)"
prog="$root/build/tools/frmsetup_screenshot/frmsetup_screenshot"
if [ ! -x "$prog" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target frmsetup_screenshot)
fi
command -v xvfb-run >/dev/null || { echo "screenshot-frmsetup.sh: xvfb-run missing (scripts/install-deps.sh)" >&2; exit 1; }

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$prog" "$out"
ls "$out"/frmsetup-*.png
