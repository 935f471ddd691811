#!/usr/bin/env bash
# Screenshots of the start and stop questions, in a virtual display, on a
# fresh sample site whose program marker names another computer:
#   OUT/task-dialog.png    the start-up question "Application déjà lancée sur
#                          le poste: POSTE-AUTRE" (it answers itself after 10 s)
#   OUT/quit-question.png  the question "Voulez-vous quitter le programme ?"
#                          of the menu "Quitter..." (Ctrl+Q)
# Usage: scripts/screenshots-start-stop.sh BUILD_DIR OUT_DIR   (absolute paths)
set -euo pipefail
if [ $# -ne 2 ] || [ "${1:0:1}" != / ] || [ "${2:0:1}" != / ]; then
  echo "usage: $0 /abs/build-dir /abs/out-dir" >&2
  exit 2
fi
build=$1
out=$2
here="$(cd "$(dirname "$0")" && pwd)"
program="$build/mainwindow/VN3_Tools_Tandrel"
[ -x "$program" ] || { echo "$program: not built" >&2; exit 1; }
mkdir -p "$out"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The program alone in its folder, the sample site beside it, and the
# marker of a copy still running on another computer.
prog="$work/prog"
mkdir -p "$prog"
cp "$program" "$prog/"
glimdb=()
[ -x "$build/tools/glimdb/glimdb" ] && glimdb=("$build/tools/glimdb/glimdb")
"$here/sample-site.sh" "$prog" "${glimdb[@]}" >/dev/null
printf '%s\r\n' '[ApplicationActive]' 'Actif=1' 'Computer=POSTE-AUTRE' \
  >> "$prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini"

# A virtual display of our own; the screen is read from its frame-buffer file.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x640x24 -fbdir "$work" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"

log="$prog/C/Vemmet/Histo_VN3_Tools_Tandrel/$(date +%Y%m%d).Log"
wait_for() { # text, tenths of a second
  for _ in $(seq "$2"); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "not seen in the log: $1" >&2
  return 1
}
shot() { # name
  python3 "$here/xwd-to-png.py" "$work/Xvfb_screen0" "$out/$1.png" 0 0 1024 640
  echo "$out/$1.png"
}

# "/Batch=": no instance rule, so a copy of the user running elsewhere is left alone.
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prog/VN3_Tools_Tandrel" /Batch=1 >/dev/null 2>&1 &
pids+=($!)

wait_for "----- Init: Duration: " 300
sleep 2
shot task-dialog
# Nobody answers: after 10 s the dialog answers itself and the start goes on.
wait_for "Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65" 200
sleep 1.5
window="$(DISPLAY="$display" xdotool search --name 'Vorlane: Tools Tandrel' | head -n 1)"
DISPLAY="$display" xdotool windowfocus --sync "$window" key --window "$window" ctrl+q
sleep 1.5
shot quit-question
