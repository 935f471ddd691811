#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets (fuzz/corpus/NAME) from a real
# run: scripts/two-computers.sh in a network namespace of its own (root
# needed) with every loopback datagram captured, then the two sites' settings
# files. Replaces what corpus/ held; the inputs of regressions/ are kept.
# usage: fuzz/make-corpus.sh [BUILD]   (BUILD: the default build folder, ./build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unshare -n bash -c '
  ip link set lo up
  python3 "$1/fuzz/capture.py" "$2/datagrams.jsonl" & capture=$!
  sleep 0.5
  "$1/scripts/two-computers.sh" "$2/sites" "$3" > "$2/run.txt" 2>&1; status=$?
  sleep 0.5
  kill -TERM $capture; wait $capture
  exit $status' _ "$here" "$work" "$build" || { cat "$work/run.txt" >&2; exit 1; }
python3 "$here/fuzz/seeds.py" "$work" "$here/fuzz/corpus"
