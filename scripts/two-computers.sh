#!/usr/bin/env bash
# Two computers on one machine: makes two sites in WORK (an absolute folder
# that is not there yet: the script makes it), A on 127.0.0.2 sending to B
# on 127.0.0.3 (station 1 to station 1), each with its own copy of the
# program beside its own Settings; starts both (offscreen when there is no
# display), writes one artist change into A's queue GLIM065 as the site's
# other programs do, wakes A with "Check GLIMx65" from A's own address,
# waits for the acknowledgement, prints B's row beside A's and the two log
# excerpts, and stops both programs.
# TANDREL_A_ADDRESS and TANDREL_B_ADDRESS (127.0.0.2, 127.0.0.3), TANDREL_A_PORT
# and TANDREL_B_PORT (23900, 23910: each computer's remote listener; its
# local listener takes the next port) move them, so two runs on one machine
# do not meet.
# usage: scripts/two-computers.sh WORK [BUILD]   (BUILD: the build folder, ./build)
set -euo pipefail
work="${1:?usage: two-computers.sh WORK [BUILD]}"
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$here/build}"
case "$work" in /*) ;; *) echo "two-computers.sh: WORK must be absolute" >&2; exit 2 ;; esac
program="$build/mainwindow/VN3_Tools_Tandrel"
glimdb="$build/tools/glimdb/glimdb"
for f in "$program" "$glimdb"; do
  [ -x "$f" ] || { echo "two-computers.sh: $f is missing; build first (cmake --build --preset default)" >&2; exit 2; }
done
# WORK is made here, so that no other user made it or can swap it.
. "$here/scripts/folders.sh"
folder_new "$work"
work=$folder
a_address="${TANDREL_A_ADDRESS:-127.0.0.2}"
b_address="${TANDREL_B_ADDRESS:-127.0.0.3}"
a_port="${TANDREL_A_PORT:-23900}"
b_port="${TANDREL_B_PORT:-23910}"

ini() { # file, then lines (settings files are Windows files: CRLF)
  printf '%s\r\n' "${@:2}" > "$1"
}
pairs() { # active|address|port|pair 1|11 empty station fields|label|
  printf '%s|%s|%s|01|01|00|00|00|00|00|00|00|00|00|00|%s|' "$1" "$2" "$3" "$4"
}
stations() { printf '0|0||%s|' "$1"; }

# A site per computer: its remote listener (data, questions) and its local
# listener (wake-ups, acknowledgements); short link-test wait and pause.
site() { # name address remote-port local-port peer-record accepted
  local dir="$work/$1"
  "$here/scripts/sample-site.sh" "$dir" "$glimdb" >/dev/null
  cp "$program" "$dir/VN3_Tools_Tandrel"
  ini "$dir/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini" \
    '[General]' 'Settings_00=0|0|0|0|0|0|1|0|0|0|1|1|0|' 'Parametre_00=2000' 'Parametre_10=32' \
    '[Periph_UDP_In_Local]' "Settings_00=1|0|$2|$4|" "Settings_01=$(stations 0)" "Settings_02=$(stations 0)" \
    "Settings_03=$(stations 0)" \
    '[Periph_UDP_In_Distant]' "Settings_00=1|0|$2|$3|" "Settings_01=$(stations 0)" "Settings_02=$(stations 0)" \
    "Settings_03=$(stations 0)" "SourcesAcceptees=$6" \
    '[Periph_UDP_Out]' "Settings_00=$5"
}
site A "$a_address" "$a_port" $((a_port + 1)) "$(pairs 1 "$b_address" "$b_port" 'Poste B')" ''
site B "$b_address" "$b_port" $((b_port + 1)) "$(pairs 0 '' "$a_port" 'Cible 01')" "$a_address"

pids=()
stop() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop EXIT
start() { # name
  mkdir -p "$work/$1/run"
  chmod 700 "$work/$1/run"
  # A runtime folder of its own for Qt; each copy is a site of its own.
  XDG_RUNTIME_DIR="$work/$1/run" "$work/$1/VN3_Tools_Tandrel" /Batch= >"$work/$1/sortie.txt" 2>&1 &
  pids+=($!)
}
start B
start A

# The change: artist ART01 and one extra information row on A's station 1,
# then its header in GLIM065 (status 00, now, a new GUID).
data="$work/A/C/VN_Data"
# (byte 192 of an artist row, between two fields, is a zero as the programs leave it)
printf '%-191s\0\n' "$(printf '%-5s%-10s%-30s' ART01 'Pop' 'Les Exemples')" | "$glimdb" insert "$data/GLIMA20.bt6" >/dev/null
printf '%s\n' 'ARTART01 Groupe de Lyon' | "$glimdb" insert "$data/GLIMA32.bt6" >/dev/null
guid="$(cat /proc/sys/kernel/random/uuid | tr a-z A-Z)"
printf '00%s00%-36s    <NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>\n' \
  "$(date +%Y%m%d%H%M%S)" "$guid" | "$glimdb" insert "$data/GLIM065.bt6" >/dev/null

# Wakes A from its own address.
wake() {
  python3 - "$a_address" $((a_port + 1)) <<'EOF'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
s.sendto(b"Check GLIMx65", (sys.argv[1], int(sys.argv[2])))
EOF
}

# Waits for the header at "80" (acknowledged) on A, waking A each second
# until then (the program may still be starting).
done80=""
for _ in $(seq 1 60); do
  wake
  sleep 1
  if "$glimdb" list "$data/GLIM065.bt6" | grep -q "^80.*$guid"; then done80=yes; break; fi
done

echo "== A, station 1: GLIMA20 / GLIMA32"
"$glimdb" list "$data/GLIMA20.bt6"; "$glimdb" list "$data/GLIMA32.bt6"
echo "== B, station 1: GLIMA20 / GLIMA32"
"$glimdb" list "$work/B/C/VN_Data/GLIMA20.bt6"; "$glimdb" list "$work/B/C/VN_Data/GLIMA32.bt6"
echo "== A: GLIM065 / GLIM066"
"$glimdb" list "$data/GLIM065.bt6" | cut -c1-60; "$glimdb" list "$data/GLIM066.bt6" | cut -c1-70
day="$(date +%Y%m%d).Log"
echo "== A's log"
grep -a -E "Timer_02: CleGUID|Traitement termin|Err:" "$work/A/C/Vemmet/Histo_VN3_Tools_Tandrel/$day" | tail -n 12 || true
echo "== B's log"
grep -a -E "Timer_03|Traitement|Err:|Warning:" "$work/B/C/Vemmet/Histo_VN3_Tools_Tandrel/$day" | tail -n 12 || true
if [ -n "$done80" ]; then echo "The change reached B and was acknowledged."; else echo "No acknowledgement within 60 s." >&2; exit 1; fi
