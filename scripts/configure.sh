#!/usr/bin/env bash
# Configures the default preset into build/ only when that folder has never
# been configured here, or its configuration is older than the presets; a
# stale build.ninja re-runs CMake by itself when a CMakeLists.txt changes.
# Prints the number of parallel jobs for the build: $JOBS when it is a
# positive whole number, else the number of processors.
# usage: scripts/configure.sh   (from anywhere; works in the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
cache=build/CMakeCache.txt
if [ ! -f "$cache" ] || [ ! -f build/build.ninja ] || [ CMakePresets.json -nt "$cache" ] ||
   ! grep -qxF -e "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" -e "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd -P)" "$cache"; then
  cmake --preset default >&2
fi
case "${JOBS:-}" in
  '' ) nproc ;;
  *[!0-9]* | 0* ) echo "JOBS must be a positive whole number, not '$JOBS'" >&2; exit 2 ;;
  * ) echo "$JOBS" ;;
esac
