# Writes the build moment of the program (local time, "YYYYMMDDHHMM") into
# the source file OUT. Run at build time whenever a source of the program
# changed, so a rebuild without a new configure carries the moment of the
# build that included the latest change.
string(TIMESTAMP _stamp "%Y%m%d%H%M")
file(WRITE "${OUT}"
  "// Generated at build time; do not edit.\n"
  "extern const char kTandrelBuildStamp[];\n"
  "const char kTandrelBuildStamp[] = \"${_stamp}\";\n")
