#!/usr/bin/env bash
# Cases only the Windows build has, run by scripts/test-windows.sh: each runs the native program
# and vortane.exe (through the wine wrapper) on copies of the same files and compares stdout,
# stderr, exit code and every file left behind, byte for byte.
# Usage: test-windows-cases.sh NATIVE_PROGRAM WINE_WRAPPER WORK_DIRECTORY
set -uo pipefail
native=$1 windows=$2 work=$3
word=QUETZAL
failures=0
mkdir -p "$work"

# prepare DIR: the files every case starts with.
prepare() {
  mkdir -p "$1"
  head -c 4096 /dev/zero | tr '\0' '\132' > "$1/data.bin"
}

# run PROGRAM DIR NAME ARGS...: stdout, stderr and the exit code into DIR/../NAME.*
run() {
  local program=$1 dir=$2 name=$3
  shift 3
  (cd "$dir" && "$program" "$@" > "../$name.out" 2> "../$name.err" < /dev/null; echo $? > "../$name.rc")
}

# same CASE_NAME: compares the two runs of a case and the files they left.
same() {
  local case=$1 what
  for what in out err rc; do
    if ! cmp -s "$work/$case-linux.$what" "$work/$case-windows.$what"; then
      echo "FAIL $case: $what differs"; diff <(od -c "$work/$case-linux.$what") <(od -c "$work/$case-windows.$what") | head -20
      failures=$((failures + 1))
    fi
  done
  if ! diff -r "$work/$case-linux" "$work/$case-windows" > /dev/null; then
    echo "FAIL $case: the files left differ"; diff -r "$work/$case-linux" "$work/$case-windows" | head -5
    failures=$((failures + 1))
  fi
  [ "$(cat "$work/$case-linux.rc")" = "$2" ] || { echo "FAIL $case: exit code $(cat "$work/$case-linux.rc"), not $2"; failures=$((failures + 1)); }
  echo "case $case: compared"
}

# A name with letters beyond ASCII: created, updated, shown, and missing.
name='Flash_ÄÖÜ_ß_ø.bin'
for side in linux windows; do prepare "$work/utf8-$side"; done
run "$native" "$work/utf8-linux" utf8-linux "$word" -i="$name" -s=512k u part -o=0 data.bin
run "$windows" "$work/utf8-windows" utf8-windows "$word" -i="$name" -s=512k u part -o=0 data.bin
same utf8 0
run "$native" "$work/utf8-linux" missing-linux "$word" -i="Fehlt_é.bin" i all
run "$windows" "$work/utf8-windows" missing-windows "$word" -i="Fehlt_é.bin" i all
for side in linux windows; do mkdir -p "$work/missing-$side"; done
same missing 7

# An absolute name with a drive letter (wine's Z: is the Unix root): the same run as with the
# relative name, the name in the output aside.
for side in linux windows; do prepare "$work/drive-$side"; done
run "$native" "$work/drive-linux" drive-linux "$word" -i=img.bin -s=512k u part -o=1000 data.bin
absolute="Z:$(echo "$work/drive-windows/img.bin" | tr / '\\')"
run "$windows" "$work/drive-windows" drive-windows "$word" -i="$absolute" -s=512k u part -o=1000 data.bin
sed -i "s|$(printf '%s' "$absolute" | sed 's/[\\|&]/\\&/g')|img.bin|g" "$work/drive-windows.out" "$work/drive-windows.err"
same drive 0

if [ "$failures" -ne 0 ]; then
  echo "test-windows-cases.sh: $failures failures"
  exit 1
fi
