#!/usr/bin/env bash
# Screenshots of the start and stop questions, in a virtual display, on a
# fresh sample site whose program marker names another computer:
#   OUT/task-dialog.png    the start-up question "Application déjà lancée sur
#                          le poste: POSTE-AUTRE" (it answers itself after 10 s)
#   OUT/quit-question.png  the question "Voulez-vous quitter le programme ?"
#                          of the menu "Quitter..." (Ctrl+Q)
# Usage: scripts/screenshots-start-stop.sh BUILD_DIR OUT_DIR   (absolute paths)
set -euo pipefail
. "$(dirname "$0")/screens-common.sh"

# The marker of a copy still running on another computer.
printf '%s\r\n' '[ApplicationActive]' 'Actif=1' 'Computer=POSTE-AUTRE' \
  >> "$prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini"

start_display

start_program

wait_for "----- Init: Duration: " 300
sleep 2
screen_shot task-dialog 0 0 1024 640
# Nobody answers: after 10 s the dialog answers itself and the start goes on.
wait_for "Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65" 200
sleep 1.5
window="$(DISPLAY="$display" xdotool search --name 'Vorlane: Tools Tandrel' | head -n 1)"
DISPLAY="$display" xdotool windowfocus --sync "$window" key --window "$window" ctrl+q
sleep 1.5
screen_shot quit-question 0 0 1024 640
