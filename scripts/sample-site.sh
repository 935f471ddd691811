#!/usr/bin/env bash
# Creates a sample site in SITE (an absolute folder): the global configuration
# file, one base with two stations, its system file and folder file, and the
# base's empty data files (made with GLIMDB, the record manager's command,
# when given). The program reads SITE/Settings as the "Settings" folder beside
# it; drive C: of the site's paths is SITE/C. Its listeners take
# TANDREL_SITE_ADDRESS (127.0.0.2), TANDREL_SITE_LOCAL_PORT (1196) and
# TANDREL_SITE_REMOTE_PORT (1200) when these are set. A file already there is
# kept as it is, and named: the script only adds what is missing. SITE is
# made by the script, or is a folder of the user's that nobody else may
# change (scripts/folders.sh).
# usage: scripts/sample-site.sh SITE [GLIMDB]
set -euo pipefail
site="${1:?usage: sample-site.sh SITE [GLIMDB]}"
glimdb="${2:-}"
case "$site" in /*) ;; *) echo "sample-site.sh: SITE must be absolute" >&2; exit 2 ;; esac
. "$(dirname "$0")/folders.sh"
if [ -e "$site" ] || [ -L "$site" ]; then
  folder_own "$site"
else
  folder_new "$site"
fi
site=$folder
address="${TANDREL_SITE_ADDRESS:-127.0.0.2}"
local_port="${TANDREL_SITE_LOCAL_PORT:-1196}"
remote_port="${TANDREL_SITE_REMOTE_PORT:-1200}"

# Settings files are Windows files: CRLF line ends. noclobber: a file that
# appears meanwhile is not written over either.
kept=()
ini() { # file, then lines
  local f="$1"; shift
  if [ -e "$f" ] || [ -L "$f" ]; then
    kept+=("$f")
    return
  fi
  mkdir -p "$(dirname "$f")"
  (set -o noclobber; printf '%s\r\n' "$@" > "$f")
}

config='C:\Brennick\Vorlane\Config\'
ini "$site/Settings/VN3_Config.ini" \
  '[Site]' 'Lib=Radio Exemple' 'NbBase=1' 'NoBase=1' "Dossier_Config_Global=$config" \
  'Settings_Local_Folder=C:\Brennick\Vorlane\Settings\_Local\' \
  '[Base_01]' "Dossier_Config_Global=$config"

ini "$site/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini" \
  '[Lecteurs]' "C=$site/C"

base="$site/C/Brennick/Vorlane/Config"
ini "$base/VN3_Systeme.ini" \
  '[Base_01]' 'Lib=Base Exemple' 'NbStation=2' 'NoStation=1' \
  'Dossier_Log=C:\Vemmet\' 'Dossier_Local=C:\Brennick\Vorlane\Settings\_Local\' \
  'Dossier_Shared=C:\Brennick\Vorlane\Shared\' 'Dossier_Data=C:\VN_Data\' \
  '[Base_01_Settings_Folders]' 'Backup=C:\VN_Data\_Bkp\' \
  '[Base_01_Sounds_Folders]' 'Mus_01=1:C:\VN_Sons\Musique\' 'Jin_01=1:C:\VN_Sons\Jingles\' \
  '[Base_01_Station_01]' 'Lib=Station Nord' \
  '[Base_01_Station_02]' 'Lib=Station Sud'

ini "$base/QZ_SYS.ini" \
  '[Repertoires]' 'REPLOCAL=C:\Brennick\Vorlane\' 'REPBTR=C:\VN_Data\' 'REPLOG=C:\Vemmet\' \
  'REPBLOCNOTES=C:\Brennick\Vorlane\Notes\' 'REPPARTAGE=C:\Brennick\Vorlane\Shared\' \
  '[Repertoire_Station_001]' '000_00=O,C:\VN_Sons\Musique\' 'JIN_00=O,C:\VN_Sons\Jingles\'

# The options: listeners on 127.0.0.2 by default, ports above 1023 so that no privilege
# is needed (a second instance would take 127.0.0.3); no send peer.
ini "$base/VN3_Tools_Tandrel.Ini" \
  '[Periph_UDP_In_Local]' "Settings_00=1|0|$address|$local_port|" 'Settings_01=0|0||1197|' \
  'Settings_02=0|0||1198|' 'Settings_03=0|0||1199|' \
  '[Periph_UDP_In_Distant]' "Settings_00=1|0|$address|$remote_port|" 'Settings_01=0|0||1201|' \
  'Settings_02=0|0||1202|' 'Settings_03=0|0||1203|' 'SourcesAcceptees='

mkdir -p "$site/C/VN_Data"
if [ -n "$glimdb" ]; then
  "$glimdb" create "$site/C/VN_Data" --stations 2
else
  echo "sample-site.sh: no record manager command given; the data files are not made" >&2
fi
if [ ${#kept[@]} -eq 0 ]; then
  echo "Sample site created in $site"
else
  for f in "${kept[@]}"; do
    echo "sample-site.sh: $f is there already: kept as it is" >&2
  done
  echo "Sample site completed in $site: only what was missing was made"
fi
