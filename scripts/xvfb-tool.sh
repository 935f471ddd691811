# Sourced by the screenshot scripts of a picture tool: xvfb_tool NAME ARGS...
# builds tools/NAME/NAME with the default preset when it is missing, then runs
# it with ARGS in a virtual X display, at the program's fonts.
xvfb_tool() {
  local name=$1
  shift
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local tool="$root/build/tools/$name/$name"
  if [ ! -x "$tool" ]; then
    # JOBS=n limits the build as it does for ./run.sh and ./test.sh.
    (cd "$root" && jobs="$(./scripts/configure.sh)" && cmake --build --preset default -j "$jobs" --target "$name")
  fi
  command -v xvfb-run >/dev/null || { echo "$(basename "$0"): xvfb-run missing (scripts/install-deps.sh)" >&2; exit 1; }
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$@"
}
