#!/usr/bin/env bash
# Screenshots of the engine at work and of a stop, in a virtual display, on a
# fresh sample site with one change queued for a peer that never answers:
#   OUT/busy-label.png     the main window while the sending worker runs (its
#                          link test waits for the silent peer): the busy
#                          label "Traitement 02 (S)", "Exporter"/"Importer" off
#   OUT/closing-splash.png the closing splash "Fermeture en cours" during the
#                          unload that a SIGTERM starts
# Each picture is taken with the program held (SIGSTOP) at a moment the log
# names, so a loaded machine cannot make it miss what it shows.
# The site listens on TANDREL_SITE_ADDRESS, TANDREL_SITE_REMOTE_PORT and
# TANDREL_SITE_LOCAL_PORT (127.0.0.2, 23980, 23981); the silent peer is
# TANDREL_SILENT_ADDRESS and TANDREL_SILENT_PORT (127.0.0.3, 23990).
# Usage: scripts/screenshots-stop-busy.sh BUILD_DIR OUT_DIR   (absolute paths)
set -euo pipefail
. "$(dirname "$0")/screens-common.sh"
[ ${#glimdb[@]} -eq 1 ] || { echo "$build/tools/glimdb/glimdb: not built" >&2; exit 1; }

site_address="${TANDREL_SITE_ADDRESS:-127.0.0.2}"
remote_port="${TANDREL_SITE_REMOTE_PORT:-23980}"
local_port="${TANDREL_SITE_LOCAL_PORT:-23981}"
silent_address="${TANDREL_SILENT_ADDRESS:-127.0.0.3}"
silent_port="${TANDREL_SILENT_PORT:-23990}"
# One send peer, the silent one, which takes datagrams and never answers.
printf '%s\r\n' '[General]' 'Settings_00=0|0|0|0|0|0|1|0|0|0|1|1|0|' 'Parametre_00=2000' 'Parametre_10=32' \
  '[Periph_UDP_In_Local]' "Settings_00=1|0|$site_address|$local_port|" \
  '[Periph_UDP_In_Distant]' "Settings_00=1|0|$site_address|$remote_port|" 'SourcesAcceptees=' \
  '[Periph_UDP_Out]' "Settings_00=1|$silent_address|$silent_port|01|01|00|00|00|00|00|00|00|00|00|00|Poste muet|" \
  > "$prog/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini"
# The change: an artist and its header in the queue, as the site's programs write them.
data="$prog/C/VN_Data"
printf '%-191s\0\n' "$(printf '%-5s%-10s%-30s' ART01 'Pop' 'Les Exemples')" | "${glimdb[0]}" insert "$data/GLIMA20.bt6" >/dev/null
guid="$(tr a-z A-Z < /proc/sys/kernel/random/uuid)"
printf '00%s00%-36s    <NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>\n' \
  "$(date +%Y%m%d%H%M%S)" "$guid" | "${glimdb[0]}" insert "$data/GLIM065.bt6" >/dev/null

# The peer takes the datagrams and never answers: each link test of the
# dispatch waits its 2 s.
start_silent_peer "$silent_address" "$silent_port"
start_display
mkdir -p "$work/run" && chmod 700 "$work/run"
DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run" "$prog/VN3_Tools_Tandrel" /Batch=1 >/dev/null 2>&1 &
program_pid=$!
pids+=($program_pid)

# shot: the picture of the program held; then each check (least share of a
# colour in a part of the screen): name, x y w h, then share colour x y w h...
shot() {
  local name=$1
  screen_shot "$name" "${@:2:4}" >/dev/null
  shift 5
  while [ $# -ge 6 ]; do
    python3 "$here/xwd-to-png.py" "$work/Xvfb_screen0" "$work/check.png" "${@:3:4}" "$1" "$2" ||
      { echo "$out/$name.png does not show what it should" >&2; return 1; }
    shift 6
  done
  echo "$out/$name.png"
}

# The dispatch of the change is inside the link test's wait: the busy
# label's dark text at the bottom left.
wait_for "Timer_02: CleGUID:" 600
sleep 0.5
kill -STOP "$program_pid"
shot busy-label 0 0 1024 640 2 black 4 505 120 20
kill -CONT "$program_pid"

# The unload's splash at the top centre, its black ground and white text:
# shown before "Form_Unload: Start", it goes before "Form_Unload: H" (the
# options form's unload, before "E", waits half a second with it on screen).
kill -TERM "$program_pid"
wait_for "Frm_Main: Form_Unload: D" 100
sleep 0.1
kill -STOP "$program_pid"
if grep -qF "Frm_Main: Form_Unload: H" "$log"; then
  echo "the unload went past its splash before the picture" >&2
  exit 1
fi
shot closing-splash 0 0 1024 640 50 black 332 0 360 75 3 white 332 0 360 75
kill -CONT "$program_pid"
wait "$program_pid" || true
