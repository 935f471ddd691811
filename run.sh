#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. JOBS=n limits the
# build to n parallel jobs; the configure step runs only when build/ needs it.
set -euo pipefail
cd -P "$(dirname "$0")"
# Root runs nothing of a checkout that another user can change: its scripts
# and sources are that user's code. It is judged before any other file of
# it is read (so this is in test.sh too): every folder from / down to it
# root's and writable by root alone (or sticky, as /tmp is), and all in it
# root's and writable by root alone. With an ACL the group bits are its
# mask, so an entry that lets anyone else write shows there too.
who() { echo "user $(id -nu "$1" 2>/dev/null || echo "$1") (uid $1)"; }
fault() { # PATH [above]: what lets another user change PATH, if anything
  local u g m n
  read -r u g m n < <(stat -c '%u %g %a %G' -- "$1")
  if [ "$u" != 0 ]; then echo "$(printf %q "$1") belongs to $(who "$u")"
  elif [ -n "${2:-}" ] && (( 8#$m & 01000 )); then :
  elif (( 8#$m & 02 )); then echo "any user may change $(printf %q "$1")"
  elif (( 8#$m & 020 )); then echo "the members of group $n (gid $g) may change $(printf %q "$1")"
  fi
}
f=""
if [ "$(id -u)" = 0 ]; then
  f="$(fault "$PWD")"
  d="$PWD"
  while [ -z "$f" ] && [ "$d" != / ]; do d="$(dirname "$d")"; f="$(fault "$d" above)"; done
  if [ -z "$f" ]; then
    e="$(find "$PWD" \( ! -user 0 -o ! -type l -perm /022 \) -print -quit)"
    [ -z "$e" ] || f="$(fault "$e")"
  fi
fi
owner="$(stat -c %u .)"
if [ "$(id -u)" = 0 ] && [ "$owner" != 0 ]; then
  if ! name="$(id -nu "$owner" 2>/dev/null)"; then
    echo "run.sh: this checkout belongs to uid $owner, which has no account: run ./run.sh as that user" >&2
    exit 1
  fi
  echo "run.sh: root runs nothing of a checkout that another user can change, and $f; the checkout is $(who "$owner")'s: it runs as that user, with nothing of root's, in a terminal of its own" >&2
  # So the rest runs as the checkout's owner, whose files the build, the
  # sample site and the program's are, as the program's start command runs
  # it: a login's variables, no descriptor of root's, a terminal of its own
  # (runuser's pseudo-terminal, never root's, which a process of that user
  # could otherwise type into), "/" as its folder.
  # runuser passes the keys on, Ctrl+C included; a hang-up of root's
  # terminal, or a stop sent to this script, goes on to the user's part,
  # whose program then stops in order.
  # In the background so that this script's traps run at once; with the
  # terminal as its input, and Ctrl+C not ignored as a background command's is.
  exec 3<&0
  (trap - INT QUIT
   exec env -i -C / bash -c 'for f in /proc/$$/fd/*; do n=${f##*/}; ((n < 3)) || exec {n}>&-; done; exec "$@"' \
     _ runuser -P -u "$name" -- setpriv --reset-env "$PWD/run.sh" "$@" <&3 3<&-) &
  part=$!
  for signal in HUP INT TERM; do
    trap "pkill -$signal -P $part" "$signal"
  done
  while :; do
    status=0
    wait "$part" || status=$?
    kill -0 "$part" 2>/dev/null || exit "$status"
  done
fi
if [ -n "$f" ]; then
  echo "run.sh: root runs nothing of a checkout that another user can change, and $f; run it as that user, or make a checkout of root's own" >&2
  exit 1
fi
./scripts/install-deps.sh
jobs="$(./scripts/configure.sh)"
cmake --build --preset default -j "$jobs" --target VN3_Tools_Tandrel VN3_Tools_Tandrel_Launcher
# With no site configured beside the program, a sample site in site/ (ignored
# by git) serves: its Settings folder stands beside the program.
if [ ! -e build/mainwindow/Settings ]; then
  if [ ! -f site/Settings/VN3_Config.ini ]; then
    glimdb=""
    if [ -f tools/glimdb/CMakeLists.txt ]; then
      cmake --build --preset default -j "$jobs" --target glimdb
      glimdb=build/tools/glimdb/glimdb
    fi
    ./scripts/sample-site.sh "$PWD/site" $glimdb
  fi
  # -n -f: a link left dangling by a deleted site/ is replaced, not followed.
  ln -sfn "$PWD/site/Settings" build/mainwindow/Settings
fi
# Qt gets a runtime folder of this user's own: the session's, or one beside
# the build, so that it warns of no missing one (the instance lock and the
# pid file are in the site, whatever this folder is).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/build/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi
# Without a display it can open the program runs on Qt's offscreen platform,
# chosen by itself so that its day log says so.
exec ./build/mainwindow/VN3_Tools_Tandrel "$@"
