#!/usr/bin/env bash
# Screenshots of the program on a fresh sample site, in a virtual display:
#   OUT/splash.png       the waiting splash during the start-up, caught while a
#                        ticked, silent send peer holds the step "Init: Tester Connexion"
#   OUT/main-window.png  the main window once the start-up is over (sent music sheets)
#   OUT/main-window-publicite.png  the same with the sent advertising sheets
# Usage: scripts/screenshots-main-window.sh BUILD_DIR OUT_DIR   (absolute paths)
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

# The program alone in its folder, the sample site beside it.
prog="$work/prog"
mkdir -p "$prog"
cp "$program" "$prog/"
glimdb=()
[ -x "$build/tools/glimdb/glimdb" ] && glimdb=("$build/tools/glimdb/glimdb")
"$here/sample-site.sh" "$prog" "${glimdb[@]}" >/dev/null

# Send peer 0 ticked, on an address where a socket takes the datagrams and
# never answers (with nobody there, the refusal would end the test at once),
# and a link test that waits 4 s for its answer: the splash holds its step
# meanwhile.
set_key() { # file section key value: the key set in place, the file in CRLF
  python3 - "$@" <<'PY'
import sys
path, section, key, value = sys.argv[1:5]
try:
    lines = open(path, newline="", encoding="cp1252").read().splitlines()
except FileNotFoundError:
    lines = []
out, current, done = [], None, False
for line in lines:
    s = line.strip()
    if s.startswith("[") and s.endswith("]"):
        if current == section.lower() and not done:
            out.append(f"{key}={value}")
            done = True
        current = s[1:-1].strip().lower()
    elif current == section.lower() and s.split("=", 1)[0].strip().lower() == key.lower():
        if not done:
            out.append(f"{key}={value}")
            done = True
        continue
    out.append(line)
if not done:
    if current != section.lower():
        out.append(f"[{section}]")
    out.append(f"{key}={value}")
open(path, "w", newline="", encoding="cp1252").write("\r\n".join(out) + "\r\n")
PY
}
options="$prog/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini"
set_key "$options" Periph_UDP_Out Settings_00 "1|127.0.0.9|42640|01|01|00|00|00|00|00|00|00|00|00|00|Silencieux|"
set_key "$options" General Parametre_00 4000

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
shot() { # name, x y w h
  python3 "$here/xwd-to-png.py" "$work/Xvfb_screen0" "$out/$1.png" "$2" "$3" "$4" "$5"
  echo "$out/$1.png"
}

python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.9", 42640))
time.sleep(60)' &
pids+=($!)
sleep 0.3

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prog/VN3_Tools_Tandrel" >/dev/null 2>&1 &
pids+=($!)

wait_for "----- Init: Tester Connexion -----" 300
sleep 0.5
shot splash 312 0 400 90
wait_for "Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65" 300
sleep 1.5
shot main-window 0 0 800 560
# The window stands at the screen's corner (no window manager): its
# advertising tab ("Publicité") is under the first tab row.
DISPLAY="$display" xdotool mousemove 107 58 click 1
sleep 0.5
shot main-window-publicite 0 0 800 560
