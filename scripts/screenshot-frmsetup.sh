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

. "$(dirname "$0")/xvfb-tool.sh"
xvfb_tool frmsetup_screenshot "$out"
ls "$out"/frmsetup-*.png
