#!/usr/bin/env bash
# Screenshots of the engine at work and of a stop, in a virtual display, on a
# fresh sample site with one change queued for a peer that never answers:
#   OUT/busy-label.png     the main window while the sending worker runs (its
#                          link test waits for the silent peer): the busy
#                          label "Traitement 02 (S)", "Exporter"/"Importer" off
#   OUT/closing-splash.png the closing splash "Fermeture en cours" during the
#                          unload that a SIGTERM starts
# Usage: scripts/screenshots-stop-busy.sh BUILD_DIR OUT_DIR   (absolute paths)
set -euo pipefail
. "$(dirname "$0")/screens-common.sh"
[ ${#glimdb[@]} -eq 1 ] || { echo "$build/tools/glimdb/glimdb: not built" >&2; exit 1; }

# One send peer, 127.0.0.3:23990, where nothing listens.
printf '%s\r\n' '[General]' 'Settings_00=0|0|0|0|0|0|1|0|0|0|1|1|0|' 'Parametre_00=2000' 'Parametre_10=32' \
  '[Periph_UDP_In_Local]' 'Settings_00=1|0|127.0.0.2|23981|' \
  '[Periph_UDP_In_Distant]' 'Settings_00=1|0|127.0.0.2|23980|' 'SourcesAcceptees=' \
  '[Periph_UDP_Out]' 'Settings_00=1|127.0.0.3|23990|01|01|00|00|00|00|00|00|00|00|00|00|Poste muet|' \
  > "$prog/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini"
# The change: an artist and its header in the queue, as the site's programs write them.
data="$prog/C/VN_Data"
printf '%-191s\0\n' "$(printf '%-5s%-10s%-30s' ART01 'Pop' 'Les Exemples')" | "${glimdb[0]}" insert "$data/GLIMA20.bt6" >/dev/null
guid="$(tr a-z A-Z < /proc/sys/kernel/random/uuid)"
printf '00%s00%-36s    <NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>\n' \
  "$(date +%Y%m%d%H%M%S)" "$guid" | "${glimdb[0]}" insert "$data/GLIM065.bt6" >/dev/null

start_display
mkdir -p "$work/run" && chmod 700 "$work/run"
DISPLAY="$display" QT_QPA_PLATFORM=xcb TANDREL_RUNTIME_DIR="$work/run" "$prog/VN3_Tools_Tandrel" /Batch=1 >/dev/null 2>&1 &
program_pid=$!
pids+=($program_pid)

# The dispatch of the change tests the silent link for 5 s.
wait_for "Timer_02: CleGUID:" 600
sleep 1
screen_shot busy-label 0 0 1024 640

wait_for "Timer_02: CleGUID:" 10
# Between two passes of the engine, then the unload's splash (the options
# form's unload waits half a second with it on screen).
kill -TERM "$program_pid"
wait_for "Frm_Main: Form_Unload: A" 100
screen_shot closing-splash 0 0 1024 640
wait "$program_pid" || true
