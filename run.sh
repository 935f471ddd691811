#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. JOBS=n limits the
# build to n parallel jobs; the configure step runs only when build/ needs it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Root builds and runs nothing in another user's checkout: after the
# packages, the rest runs as the checkout's owner, whose files the build,
# the sample site and the program's are. It runs in a terminal of its own
# (runuser's pseudo-terminal), never in root's, which a process of that
# user could otherwise type into.
owner="$(stat -c %u .)"
if [ "$(id -u)" = 0 ] && [ "$owner" != 0 ]; then
  if ! name="$(id -nu "$owner" 2>/dev/null)"; then
    echo "run.sh: this checkout belongs to uid $owner, which has no account: run ./run.sh as that user" >&2
    exit 1
  fi
  # runuser passes the keys on, Ctrl+C included; a hang-up of root's
  # terminal, or a stop sent to this script, goes on to the user's part,
  # whose program then stops in order.
  # In the background so that this script's traps run at once; with the
  # terminal as its input, and Ctrl+C not ignored as a background command's is.
  exec 3<&0
  (trap - INT QUIT; exec runuser -P -u "$name" -- "$PWD/run.sh" "$@" <&3 3<&-) &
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
# Without a display the program still runs, on Qt's offscreen platform.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
exec ./build/mainwindow/VN3_Tools_Tandrel "$@"
