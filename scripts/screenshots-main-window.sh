#!/usr/bin/env bash
# Screenshots of the program on a fresh sample site, in a virtual display:
#   OUT/splash.png       the waiting splash during the start-up, caught while a
#                        ticked, silent send peer holds the step "Init: Tester Connexion"
#   OUT/main-window.png  the main window once the start-up is over (sent music sheets)
#   OUT/main-window-publicite.png  the same with the sent advertising sheets
#   OUT/about.png        the about box ("? / A propos..."), its buttons' labels whole
#   OUT/log-dialog.png   the file dialog of "Fichier / Log technique..." (Ctrl+F2),
#                        in French as the program is
# The silent peer's address and port are TANDREL_SILENT_ADDRESS and
# TANDREL_SILENT_PORT (127.0.0.9, 22640).
# Usage: scripts/screenshots-main-window.sh BUILD_DIR OUT_DIR   (absolute paths)
set -euo pipefail
. "$(dirname "$0")/screens-common.sh"

# Send peer 0 ticked, on an address where a socket takes the datagrams and
# never answers (with nobody there, the refusal would end the test at once),
# and a link test that waits 6 s for its answer: the splash holds its step
# meanwhile.
silent_address="${TANDREL_SILENT_ADDRESS:-127.0.0.9}"
silent_port="${TANDREL_SILENT_PORT:-22640}"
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
set_key "$options" Periph_UDP_Out Settings_00 "1|$silent_address|$silent_port|01|01|00|00|00|00|00|00|00|00|00|00|Silencieux|"
set_key "$options" General Parametre_00 6000

start_display

# The program starts once that socket is bound: a refusal would end the step.
start_silent_peer "$silent_address" "$silent_port"

start_program

wait_for "----- Init: Tester Connexion -----" 300
# Under load the splash may be painted late: pictures until one shows it,
# as long as the start-up lasts.
splash=""
for _ in $(seq 60); do
  sleep 0.3
  if screen_shot splash 312 0 400 90 60 2>/dev/null; then splash=yes; break; fi
  grep -qF "Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65" "$log" && break
done
[ -n "$splash" ] || { echo "the splash was not seen during the start-up" >&2; exit 1; }
wait_for "Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65" 300
sleep 1.5
screen_shot main-window 0 0 800 560
# The window stands at the screen's corner (no window manager): its
# advertising tab ("Publicité") is under the first tab row.
DISPLAY="$display" xdotool mousemove 107 58 click 1
sleep 0.5
screen_shot main-window-publicite 0 0 800 560
# The about box, from the menu "?" beside "Fichier".
DISPLAY="$display" xdotool mousemove 67 8 click 1
sleep 0.5
DISPLAY="$display" xdotool mousemove 110 53 click 1
sleep 1
screen_shot about 0 0 800 560
DISPLAY="$display" xdotool key Escape
sleep 0.5
window="$(DISPLAY="$display" xdotool search --name 'Vorlane: Tools Tandrel' | head -n 1)"
DISPLAY="$display" xdotool windowfocus --sync "$window" key --window "$window" ctrl+F2
sleep 1.5
screen_shot log-dialog 0 0 1024 640
DISPLAY="$display" xdotool key Escape
