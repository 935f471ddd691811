#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset's build (build-fuzz) for SECONDS
# each (30 by default), side by side, from its seeds (fuzz/corpus/NAME) and
# the inputs that once found a fault (fuzz/regressions/NAME). Inputs the run
# finds go to a scratch corpus, never into the checkout; an input that finds
# a fault is left in build-fuzz/findings/NAME/ (keep it in
# fuzz/regressions/NAME once the fault is mended). Exits non-zero when any
# target found a fault.
# With --build first, configures (once) and builds the fuzz preset before.
# usage: scripts/fuzz.sh [--build] [SECONDS] [NAME...]
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--build" ]; then
  shift
  ( cd "$here" &&
    { [ -f build-fuzz/build.ninja ] || cmake --preset fuzz >/dev/null; } &&
    cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" ) || exit 1
fi
seconds="${1:-30}"
shift || true
build="$here/build-fuzz"
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a number" >&2; exit 2 ;; esac
if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for f in "$here"/fuzz/fuzz_*.cpp; do n="$(basename "$f" .cpp)"; names+=("${n#fuzz_}"); done
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pids=()
for n in "${names[@]}"; do
  bin="$build/fuzz/fuzz_$n"
  [ -x "$bin" ] || { echo "fuzz.sh: $bin is missing; build the fuzz preset first" >&2; exit 2; }
  findings="$build/findings/$n"
  mkdir -p "$scratch/$n" "$findings"
  seeds=()
  for d in "$here/fuzz/corpus/$n" "$here/fuzz/regressions/$n"; do [ -d "$d" ] && seeds+=("$d"); done
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -close_fd_mask=1 \
    -artifact_prefix="$findings/" "$scratch/$n" "${seeds[@]}" >"$scratch/$n.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!names[@]}"; do
  n="${names[$i]}"
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz_$n: no finding in ${seconds} s ($(grep -a -o 'cov: [0-9]*' "$scratch/$n.log" | tail -n 1))"
  else
    failed=$((failed + 1))
    echo "fuzz_$n: FINDING (input kept in $build/findings/$n/)"
    grep -a -v '^INFO:\|^#[0-9]' "$scratch/$n.log" | tail -n 60
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
