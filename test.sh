#!/usr/bin/env bash
# Installs what is missing, builds, runs the fuzz targets briefly and every
# test. JOBS=n limits the build and the tests to n parallel jobs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
jobs="$(./scripts/configure.sh)"
cmake --build --preset default -j "$jobs"
# Every fuzz target for about 30 s (clang, sanitizers); any finding fails.
JOBS="$jobs" ./scripts/fuzz.sh --build 30
ctest --preset default -j "$jobs"
