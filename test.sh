#!/usr/bin/env bash
# Installs what is missing, builds, runs the fuzz targets briefly and every
# test. JOBS=n limits the build and the tests to n parallel jobs.
set -euo pipefail
cd -P "$(dirname "$0")"
# Root runs nothing of a checkout that another user can change: its scripts
# and sources are that user's code. It is judged before any other file of
# it is read (so this is in run.sh too): every folder from / down to it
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
if [ -n "$f" ]; then
  owner="$(stat -c %u .)"
  if [ "$owner" = 0 ]; then
    remedy="run it as that user, or make a checkout of root's own"
  elif ! name="$(id -nu "$owner" 2>/dev/null)"; then
    remedy="the checkout is uid $owner's, which has no account: run ./test.sh as that user"
  else
    remedy="the checkout is $(who "$owner")'s: run it as that user, with nothing of root's, in a terminal of its own: env -i -C / bash -c 'for f in /proc/\$\$/fd/*; do n=\${f##*/}; ((n < 3)) || exec {n}>&-; done; exec \"\$@\"' _ runuser -P -u $name -- setpriv --reset-env $(printf %q "$PWD/test.sh")"
  fi
  echo "test.sh: root runs nothing of a checkout that another user can change, and $f; $remedy" >&2
  exit 1
fi
./scripts/install-deps.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
jobs="$(./scripts/configure.sh)"
cmake --build --preset default -j "$jobs"
# Every fuzz target for about 30 s (clang, sanitizers); any finding fails.
JOBS="$jobs" ./scripts/fuzz.sh --build 30
ctest --preset default -j "$jobs"
