# Sourced by the scripts that make a site's folders, so that no other user
# of the computer makes, swaps or changes one of them. A folder they make
# is made by them (mkdir, which fails when the name is there); a folder
# they are given must be this user's, and writable by nobody else. Either
# way every folder above it must be root's or this user's, and writable by
# nobody else unless sticky (as /tmp): in a folder another user may write,
# a name of ours can be swapped for one of theirs. What the script makes
# is writable by this user alone. A group counts as nobody else only when
# nobody else belongs to it or may join it (folder_group_alone). A folder
# with an ACL, the folder itself or one above it, is not judged here: it is
# refused (its mode's group shows the ACL's mask, which may be another
# user's right).
# folder_new PATH and folder_own PATH set folder to the folder's physical
# path, or stop the script with one line saying why.

# Whether group GID is user UID's and nobody else belongs to it or may join
# it: no other member, administrator or password that lets one in on any of
# its lines in /etc/group and /etc/gshadow, and no other account whose own
# group it is. What cannot be read (gshadow, for a user) counts as someone
# who may.
folder_group_alone() { # gid, uid
  local me n pw rest m sg
  me="$(id -nu "$2" 2>/dev/null)" || return 1
  # (one the user is not in serves programs that take it: setgid)
  [[ " $(id -G "$me") " == *" $1 "* ]] || return 1
  while IFS=: read -r n pw _ rest; do
    [ -n "$n" ] || return 1
    case $pw in '' | '!'* | '*'* | x) ;; *) return 1 ;; esac
    sg="$(getent gshadow "$n")" || return 1
    IFS=: read -r _ pw m rest <<< "$sg"
    case $pw in '' | '!'* | '*'*) ;; *) return 1 ;; esac
    for m in ${m//,/ } ${rest//,/ }; do [ "$m" = "$me" ] || return 1; done
  done < <(getent group | awk -F: -v g="$1" '$3 == g { print; n++ } END { if (!n) print "" }')
  for m in $(getent group | awk -F: -v g="$1" '$3 == g { gsub(",", " ", $4); print $4 }'); do
    [ "$m" = "$me" ] || return 1
  done
  ! getent passwd | awk -F: -v g="$1" -v u="$2" '$4 == g && $3 != u { found = 1 } END { exit !found }'
}

if folder_group_alone "$(id -g)" "$(id -u)"; then
  umask "$(printf %04o $(($(umask) | 02)))"
else
  umask "$(printf %04o $(($(umask) | 022)))"
fi

folder_refuse() { # what is wrong
  echo "$(basename "$0"): $1; give a new folder in one of your own (under your home folder, or made by mktemp -d)" >&2
  exit 2
}

# What lets another user change FOLDER, if anything: "own" for the folder
# itself, "above" for a folder holding it (sticky is enough there).
folder_fault() { # folder, own|above
  local u m g n
  read -r u m g n < <(stat -c '%u %a %g %G' -- "$1")
  m=$((8#$m))
  if [ "$u" != "$(id -u)" ] && { [ "$2" = own ] || [ "$u" != 0 ]; }; then
    echo "$1 belongs to user $(id -nu "$u" 2>/dev/null || echo "$u") (uid $u)"
  elif [ "$2" = above ] && ((m & 01000)); then
    :
  elif ((m & 02)); then
    echo "any user may change $1"
  elif ((m & 020)) && ! folder_group_alone "$g" "$u"; then
    echo "the members of group $n (gid $g) may change $1"
  elif [[ $(ls -ld -- "$1") == ??????????+* ]]; then
    echo "$1 has an ACL"
  fi
}

# Sets VARIABLE to what the command prints, less its last line end only
# (a name may end with one).
folder_out() { # variable, command...
  local out
  out="$("${@:2}" && echo .)" || return 1
  out="${out%.}"
  printf -v "$1" '%s' "${out%$'\n'}"
}

# The first fault of the folders from FOLDER up to /.
folder_above() { # physical folder
  local d=$1 f
  while :; do
    f="$(folder_fault "$d" above)"
    [ -z "$f" ] || { echo "$f"; return; }
    [ "$d" != / ] || return 0
    folder_out d dirname -- "$d"
  done
}

# Makes PATH, and the folders above it that are missing, each the same
# way; sets folder to its physical path.
folder_new() { # path
  local above parent name f
  folder_out above dirname -- "$1"
  [ -e "$above" ] || [ -L "$above" ] || folder_new "$above"
  folder_out parent realpath -e -- "$above" 2>/dev/null && [ -d "$parent" ] ||
    folder_refuse "$above is not a folder"
  f="$(folder_above "$parent")"
  [ -z "$f" ] || folder_refuse "$1 is not made, since $f"
  folder_out name basename -- "$1"
  folder="${parent%/}/$name"
  if ! f="$(mkdir -- "$folder" 2>&1)"; then
    [ -e "$folder" ] || [ -L "$folder" ] || folder_refuse "$1 cannot be made (${f#mkdir: })"
    folder_refuse "$1 exists"
  fi
  f="$(folder_fault "$folder" own)"
  [ -z "$f" ] || { rmdir -- "$folder"; folder_refuse "$1 is not kept, since $f (taken from the folder above)"; }
}

# Sets folder to the physical path of PATH, a folder that is there.
folder_own() { # path
  local above f sub
  folder_out folder realpath -e -- "$1" 2>/dev/null && [ -d "$folder" ] || folder_refuse "$1 is not a folder"
  folder_out above dirname -- "$folder"
  f="$(folder_above "$above")"
  [ -n "$f" ] || f="$(folder_fault "$folder" own)"
  # A folder in it that another user made or may change.
  while [ -z "$f" ] && IFS= read -r -d '' sub; do
    f="$(folder_fault "$sub" own)"
  done < <(find "$folder" -mindepth 1 -type d \( ! -user "$(id -u)" -o -perm /022 \) -print0)
  [ -z "$f" ] || folder_refuse "$1 is not used, since $f"
}
