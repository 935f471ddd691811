#!/usr/bin/env bash
# Start-up of a site-scale base: makes a sample site whose base has STATIONS
# stations (20 by default: every data file of the base, 845 with glimdb),
# starts the program on it RUNS times ("/Batch=", offscreen) and prints, per
# run and as the best and the median, the wall time until the program's
# start-up is over ("Init: Duration" in its log), the time the whole-set open
# of the data files took (from its log's timestamps) and the peak resident
# memory; each run is then ended with SIGTERM. Run it in a private network
# namespace (the program binds 127.0.0.2):
#   unshare -n sh -c 'ip link set lo up && bench/startup.sh'
# usage: bench/startup.sh [BUILD] [STATIONS] [RUNS]   (BUILD: the build folder, ./build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
stations="${2:-20}"
runs="${3:-5}"
program="$build/mainwindow/VN3_Tools_Tandrel"
glimdb="$build/tools/glimdb/glimdb"
for f in "$program" "$glimdb"; do
  [ -x "$f" ] || { echo "startup.sh: $f is missing; build first (cmake --build --preset default)" >&2; exit 2; }
done
work="$(mktemp -d)"
pid=""
finish() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

"$here/scripts/sample-site.sh" "$work" >/dev/null 2>&1
sed -i "s/^NbStation=2\r$/NbStation=$stations\r/" "$work/C/Brennick/Vorlane/Config/VN3_Systeme.ini"
"$glimdb" create "$work/C/VN_Data" --stations "$stations" >/dev/null
cp "$program" "$work/VN3_Tools_Tandrel"
files=$(find "$work/C/VN_Data" -name '*.bt6' | wc -l)
log="$work/C/Vemmet/Histo_VN3_Tools_Tandrel"

# Milliseconds since midnight of a log line's "HH:MM:SS:mmm" stamp.
stamp() { awk -v s="$1" 'BEGIN { split(s, t, /[:.]/); print ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }'; }
# The first line of the log holding TEXT (empty when none yet).
line() { grep -a -m1 -F -- "$1" "$log"/*.Log 2>/dev/null | head -n1 || true; }

echo "startup.sh: $stations stations, $files data files, $runs runs"
printf '%-5s %10s %10s %10s\n' run wall_ms open_ms peak_MB
walls=(); opens=(); peaks=()
for r in $(seq 1 "$runs"); do
  rm -rf "$log" "$work/run"
  mkdir -p "$work/run" && chmod 700 "$work/run"
  t0=$(date +%s%N)
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" "$work/VN3_Tools_Tandrel" /Batch= >/dev/null 2>&1 &
  pid=$!
  until [ -n "$(line '----- Init: Duration')" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "startup.sh: the program ended during start-up" >&2; exit 1; }
    sleep 0.01
  done
  t1=$(date +%s%N)
  peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  debut=$(line 'Tandrel: Open DataBase -----' | grep -o -E '[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}' | head -n1)
  fin=$(line 'Pervasive Files: Opened' | grep -o -E '[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}' | head -n1)
  open=$(( $(stamp "$fin") - $(stamp "$debut") ))
  wall=$(( (t1 - t0) / 1000000 ))
  printf '%-5s %10d %10d %10d\n' "$r" "$wall" "$open" "$peak"
  walls+=("$wall"); opens+=("$open"); peaks+=("$peak")
done
stat() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%10d %10d", v[1], v[int((NR + 1) / 2)] }'; }
echo "best/median: wall_ms $(stat "${walls[@]}")  open_ms $(stat "${opens[@]}")  peak_MB $(stat "${peaks[@]}")"
