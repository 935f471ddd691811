#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. JOBS=n limits the
# build to n parallel jobs; the configure step runs only when build/ needs it.
set -euo pipefail
cd -P "$(dirname "$0")"
# Root runs nothing of a checkout that another user can change: its scripts
# and sources are that user's code. It is judged before any other file of
# it is read (so this is in test.sh too): every folder from / down to it
# root's and writable by root alone (or sticky, as /tmp is), and all in it
# root's and writable by root alone. Writable counts the entries of an ACL,
# and for a folder those of its default ACL, which whatever is made in it
# (build/) inherits; tar, which Debian's base holds, reads them.
who() { echo "user $(id -nu "$1" 2>/dev/null || echo "$1") (uid $1)"; }
# UID GID MODE GROUP PATH ACL (find's %U %G %m %g %p, ACL tar's text of
# its ACLs): what lets another user change PATH, if anything.
fault() {
  local t q w p es mask=w dmask=w path
  path=$(printf %q "$5")
  if [ "$1" != 0 ]; then echo "$path belongs to $(who "$1")"; return 0; fi
  if [ -z "$6" ]; then
    if (( 8#$3 & 02 )); then echo "any user may change $path"
    elif (( 8#$3 & 020 )); then echo "the members of group $4 (gid $2) may change $path"
    fi
    return 0
  fi
  IFS=, read -r -a es <<< "$6"
  for t in "${es[@]}"; do
    case $t in mask::*w?) ;; mask::*) mask= ;; default:mask::*w?) ;; default:mask::*) dmask= ;; esac
  done
  for t in "${es[@]}"; do
    p=$mask; [ "${t#default:}" = "$t" ] || { t=${t#default:}; p=$dmask; }
    IFS=: read -r t q w <<< "$t"
    [[ $w == ?w? ]] || continue
    case $t:$q in
      other:*) echo "any user may change $path"; return 0 ;;
      user:?*) q=$(id -u -- "$q" 2>/dev/null || echo "$q")
        [ -n "$p" ] && [ "$q" != 0 ] && echo "$(who "$q") may change $path" && return 0 ;;
      group:) [ -n "$p" ] && echo "the members of group $4 (gid $2) may change $path" && return 0 ;;
      group:*) [ -n "$p" ] && echo "the members of group $q (gid $(getent group -- "$q" | cut -d: -f3)) may change $path" && return 0 ;;
    esac
  done
  return 0
}
f=""
if [ "$(id -u)" = 0 ]; then
  # The checkout's folder, the folders above it, then what it holds.
  above=()
  d="$PWD"
  while [ "$d" != / ]; do d="$(dirname "$d")"; above+=("$d"); done
  us=() gs=() ms=() ys=() ns=() paths=()
  while IFS= read -r -d '' u && IFS= read -r -d '' g && IFS= read -r -d '' m && IFS= read -r -d '' y &&
    IFS= read -r -d '' n && IFS= read -r -d '' p; do
    us+=("$u") gs+=("$g") ms+=("$m") ys+=("$y") ns+=("$n") paths+=("$p")
  done < <(
    find "$PWD" "${above[@]}" -maxdepth 0 -printf '%U\0%G\0%m\0%y\0%g\0%p\0'
    find "$PWD" -mindepth 1 \( ! -user 0 -o ! -type l -perm /022 -o -type d \) -printf '%U\0%G\0%m\0%y\0%g\0%p\0')
  # The ACLs of root's folders, read at once; a file's only when its mode
  # lets its group write (tar then reads a little of it).
  acl=() folders=()
  for k in "${!paths[@]}"; do [ "${us[k]}${ys[k]}" != 0d ] || folders+=("$k"); done
  k=-1
  while IFS= read -r l; do
    case $l in "  a: "*) acl[folders[k]]=${l#  a: } ;; *) k=$((k + 1)) ;; esac
  done < <(for k in "${folders[@]}"; do printf '%s\0' "${paths[k]}"; done |
    tar --acls --no-recursion -P --null -T - -cf - 2>/dev/null | tar --acls -P -tvvf - 2>/dev/null)
  [ "$k" = $((${#folders[@]} - 1)) ] || f="the ACLs of $(printf %q "$PWD") cannot be read (tar --acls)"
  for k in "${!paths[@]}"; do
    [ -z "$f" ] || break
    a=${acl[k]-} m=${ms[k]}
    if [ "${us[k]}" = 0 ]; then
      # Above the checkout, a sticky folder's entries are their owners'.
      [ "${ys[k]}" = l ] || { ((k > 0 && k <= ${#above[@]})) && (( 8#$m & 01000 )); } && continue
      [ -n "$a" ] || (( 8#$m & 022 )) || continue
      if [ -z "$a" ] && [ "${ys[k]}" = f ] && (( 8#$m & 020 )); then
        a=$(tar --acls --no-recursion -P -cf - -- "${paths[k]}" 2>/dev/null | head -c 20480 |
          tar --acls -P -tvvf - 2>/dev/null | sed -n 's/^  a: //p') || true
      fi
    fi
    f="$(fault "${us[k]}" "${gs[k]}" "$m" "${ns[k]}" "${paths[k]}" "$a")"
  done
fi
if [ -n "$f" ]; then
  owner="$(stat -c %u .)"
  if [ "$owner" = 0 ]; then
    remedy="make a checkout of root's own, where no other user can change it"
  elif name="$(id -nu "$owner" 2>/dev/null)"; then
    remedy="the checkout is $(who "$owner")'s: log in as that user and run ./run.sh there"
  else
    remedy="the checkout is uid $owner's, which has no account: make one for that uid (useradd -u $owner NAME), then log in as that user and run ./run.sh there"
  fi
  echo "run.sh: root runs nothing of a checkout that another user can change, and $f; $remedy" >&2
  exit 1
fi
./scripts/install-deps.sh
jobs="$(./scripts/configure.sh)"
cmake --build --preset default -j "$jobs" --target VN3_Tools_Tandrel VN3_Tools_Tandrel_Launcher
# With no site configured beside the program, a sample site in site/ (ignored
# by git) serves: its Settings folder stands beside the program. Nothing of
# a site that is there is written over: a link to another site that is gone
# for now (a disk not mounted), or a site/ without its settings, stops here.
if [ ! -e build/mainwindow/Settings ]; then
  if [ -L build/mainwindow/Settings ] && [ "$(readlink build/mainwindow/Settings)" != "$PWD/site/Settings" ]; then
    echo "run.sh: build/mainwindow/Settings leads to $(readlink build/mainwindow/Settings), which is not there: put that site back, or remove the link to run on the sample site in site/" >&2
    exit 1
  fi
  if [ ! -f site/Settings/VN3_Config.ini ]; then
    if [ -n "$(ls -A site 2>/dev/null)" ] || { [ -e site ] && [ ! -d site ]; }; then
      echo "run.sh: site/ holds a site with no Settings/VN3_Config.ini: put its Settings folder back, or move site/ away to make a new sample site" >&2
      exit 1
    fi
    glimdb=""
    if [ -f tools/glimdb/CMakeLists.txt ]; then
      cmake --build --preset default -j "$jobs" --target glimdb
      glimdb=build/tools/glimdb/glimdb
    fi
    ./scripts/sample-site.sh "$PWD/site" $glimdb
    made=yes
  fi
  # -n -f: a link left dangling by a deleted site/ is replaced, not followed.
  ln -sfn "$PWD/site/Settings" build/mainwindow/Settings
fi
settings="$(readlink build/mainwindow/Settings || true)"
if [ "$settings" = "$PWD/site/Settings" ]; then
  site="the sample site in $PWD/site"
  log="its day log is $PWD/site/C/Vemmet/Histo_VN3_Tools_Tandrel/$(date +%Y%m%d).Log"
  options="$PWD/site/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini"
else
  site="the site of $PWD/build/mainwindow/Settings${settings:+ ($settings)}"
  log="its day log is in the log folder its settings name"
  options="its options file (VN3_Tools_Tandrel.Ini of the base's configuration folder)"
fi
# Without its settings folder the program stops at once, its one line in
# the log beside it.
if [ ! -d build/mainwindow/Settings/VN3_Tools_Tandrel ]; then
  log="its settings folder $PWD/build/mainwindow/Settings/VN3_Tools_Tandrel is missing, so it stops at once; its day log is $PWD/build/mainwindow/Log/Histo_VN3_Tools_Tandrel/$(date +%Y%m%d).Log"
fi
# What makes a sample site is read only when one is made.
if [ -z "${made:-}" ] && [ -n "${TANDREL_SITE_ADDRESS:-}${TANDREL_SITE_LOCAL_PORT:-}${TANDREL_SITE_REMOTE_PORT:-}" ]; then
  away=""
  [ "$settings" != "$PWD/site/Settings" ] || away=" (move $PWD/site away first)"
  echo "run.sh: $site is there already: TANDREL_SITE_ADDRESS, TANDREL_SITE_LOCAL_PORT and TANDREL_SITE_REMOTE_PORT serve only to make a new one$away; change its listeners in \"Fichier / Options...\", page \"Périphériques divers\", \"Réseau / UDP / Réception\", or, without a window, stop the program and set in $options the address and the port (the 3rd and 4th fields) of Settings_00 in [Periph_UDP_In_Local] (TANDREL_SITE_LOCAL_PORT) and in [Periph_UDP_In_Distant] (TANDREL_SITE_REMOTE_PORT), then start it again"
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
echo "run.sh: starting the program ($PWD/build/mainwindow/VN3_Tools_Tandrel) on $site; $log"
exec ./build/mainwindow/VN3_Tools_Tandrel "$@"
