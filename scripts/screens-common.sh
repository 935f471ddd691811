# Sourced by the screenshot scripts that run the program itself, with their
# arguments BUILD_DIR OUT_DIR: checks them, puts the program alone in a
# temporary folder with the sample site beside it ($prog), and gives
# start_display, start_program, start_silent_peer, wait_for and screen_shot.
# Whatever is started goes in pids, stopped at the end with the temporary
# folder. The sample site's listeners follow TANDREL_SITE_ADDRESS and its
# ports (see sample-site.sh).
if [ $# -ne 2 ] || [ "${1:0:1}" != / ] || [ "${2:0:1}" != / ]; then
  echo "usage: $0 /abs/build-dir /abs/out-dir" >&2
  exit 2
fi
build=$1
out=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$build/mainwindow/VN3_Tools_Tandrel"
[ -x "$program" ] || { echo "$program: not built" >&2; exit 1; }
mkdir -p "$out"

work="$(mktemp -d)"
pids=()
cleanup() {
  # (a program held for a picture goes on, to take its stop)
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; kill -CONT "$p" 2>/dev/null || true; done
  # The program writes its settings while it stops: the folder goes after
  # (a copy still there after 10 s is killed).
  for _ in $(seq 100); do
    alive=""
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=yes; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

prog="$work/prog"
mkdir -p "$prog"
# The copy in prog/ is a site of its own (its lock and pid file are there),
# so a copy the user runs is neither asked to quit nor loses its pid file;
# Qt gets a runtime folder of its own.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$program" "$prog/"
glimdb=()
[ -x "$build/tools/glimdb/glimdb" ] && glimdb=("$build/tools/glimdb/glimdb")
"$here/sample-site.sh" "$prog" "${glimdb[@]}" >/dev/null

log="$prog/C/Vemmet/Histo_VN3_Tools_Tandrel/$(date +%Y%m%d).Log"

# A virtual display of our own in $display; the screen is read from its
# frame-buffer file. It takes only clients holding its fresh cookie, kept
# in $work (the user's alone) and given to ours through XAUTHORITY: the
# server's entry is for any host and display (its number comes once it
# runs; the hex is "MIT-MAGIC-COOKIE-1").
start_display() {
  local cookie
  cookie="$(mcookie)"
  echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31  0010 $cookie" |
    xauth -q -f "$work/xauth-server" nmerge -
  exec 3>"$work/display"
  Xvfb -displayfd 3 -auth "$work/xauth-server" -screen 0 1024x640x24 -fbdir "$work" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(cat "$work/display")"
  export XAUTHORITY="$work/xauth"
  xauth -q add "$display" . "$cookie"
}

# Starts the program copy in the virtual display with "/Batch=" (no instance
# rule) and the given arguments.
start_program() {
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prog/VN3_Tools_Tandrel" /Batch= "$@" >/dev/null 2>&1 &
  pids+=($!)
}

# A peer that takes datagrams and never answers, bound before it returns: with
# nobody there, the refusal would end a link test at once.
start_silent_peer() { # address, port
  python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
open(sys.argv[3], "w").close()
time.sleep(600)' "$1" "$2" "$work/silent-bound-$2" &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$work/silent-bound-$2" ] && return 0; sleep 0.1; done
  echo "the silent peer's socket on $1:$2 is not bound" >&2
  return 1
}

wait_for() { # text, tenths of a second
  for _ in $(seq "$2"); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "not seen in the log: $1" >&2
  return 1
}

screen_shot() { # name, x y w h [least share of pixels of a colour, in %, [blue|black|white]]
  python3 "$here/xwd-to-png.py" "$work/Xvfb_screen0" "$out/$1.png" "${@:2}"
  echo "$out/$1.png"
}
