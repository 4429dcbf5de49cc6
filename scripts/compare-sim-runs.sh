#!/usr/bin/env bash
# Runs one fixed set of simulated-panel and image-file runs with two builds and shows every
# difference: stdout, stderr, exit code, the panel's report, and every file the run left
# behind (names, sizes and SHA-256). For changes that must not change behaviour: build the
# old tree and the new one, then
#   scripts/compare-sim-runs.sh OLD_BUILD_DIR NEW_BUILD_DIR
# Each directory holds vortane, vortane-sim and sample-firmware-gen. Both builds run on the
# same inputs (made by the old build's generator) in the same working directory, so paths in
# messages match. Exit status 0 when the runs agree byte for byte, 1 when any differs.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
for dir in "$old" "$new"; do
  for tool in vortane vortane-sim sample-firmware-gen; do
    [ -x "$dir/$tool" ] || { echo "$0: $dir/$tool is missing" >&2; exit 2; }
  done
done
word=${VORTANE_SERVICE_WORD:-QUETZAL}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The panels: generator options for the factory flash (BIOS 1.06) and the update disk (1.07).
panels=(
  "sst49lf016c D"
  "sst49lf016c F"
  "sst49lf080a D"
  "sst49lf004b D"
)

# One case a line: simulator options | program arguments | keys on standard input.
# "-" as simulator options: the program runs without the simulator (image-file mode).
cases=$(cat <<EOF
 | i all |
 | $word i all |
 | i bios |
 | i logo |
 | i qx |
 | i bios xpress.rom |
 | i bios 0020#0.bio |
 | i logo tk3vga.rom |
 | i qx quorix.bin |
 | i all flash.bin |
 | d bios | q
 | d part -o=10000 -l=300 | q
 | $word d part -o=1ff000 -l=64 |
 | u bios |
 | u bios xpress.rom |
 | u bios 0020#0.bio -d -r |
 | u logo tk3vga.rom |
 | u qx quorix.bin |
 | $word u all flash.bin |
 | $word u part xpress.rom -o=20000 -l=1000 |
 | u bios xpress.rom --dry-run |
 | u bios xpress.rom --backup=backup.bin |
 | v bios xpress.rom |
 | v logo tk3vga.rom |
 | $word v all flash.bin |
 | s bios saved.rom |
 | s bios saved.bio |
 | s logo saved.logo |
 | s qx saved.qx |
 | $word s all saved.all |
 | $word e part -o=30000 -l=2000 |
 | $word e part -o=30000 -l=2000 --dry-run |
 | $word e all |
 | $word e part -o=1fc000 -l=4000 |
 | u bios xpress.rom -b --no-progress |
--kbc-busy | u bios xpress.rom |
--protected-mode | u bios xpress.rom |
--fail-program=1c0100 | u bios xpress.rom |
--fail-erase=1c0000 | u bios xpress.rom |
--fail-erase=30000 | $word e part -o=30000 -l=1000 |
--no-file-buffer | u bios xpress.rom |
--locks=07 | u bios xpress.rom |
--lock-at=1c0000:03 | u bios xpress.rom |
--rom-config=0000000000000000 | u bios xpress.rom |
--ball-options=00000000 | u bios xpress.rom |
--pc-type=none | i bios |
--pc-type=none | $word -c u bios xpress.rom |
--pc-type=X | i bios |
--signature-at=F000 | i bios |
--panel=0010 | u logo tk3vga.rom |
--chip=none | i all |
--jedec-id=BF,00 | i all |
 | i |
 | x bios |
 | u bios missing.rom |
 | u bios flash.bin |
 | u logo xpress.rom |
 | $word d part -o=1fffff -l=2 |
- | -i=img.bin u all flash.bin |
- | -i=img.bin i all |
- | -i=factory.bin u bios xpress.rom |
- | -i=factory.bin $word e part -o=0 -l=1000 |
- | -i=factory.bin s bios img.rom |
- | -i=factory.bin v bios xpress.rom |
- | -i=factory.bin d part -o=0 -l=40 |
EOF
)

# Everything one run leaves: its output, exit code, report and files.
record_run() {
  local build=$1 sim_options=$2 arguments=$3 keys=$4 into=$5 status
  local run=$work/run
  rm -rf "$run"
  mkdir -p "$run"
  cp "$work/disk/"* "$run/"
  cp "$work/factory/flash.bin" "$run/factory.bin"
  cp "$work/factory/flash.bin" "$run/panel.bin"
  # shellcheck disable=SC2086  # options and arguments are word lists
  if [ "$sim_options" = "-" ]; then
    (cd "$run" && printf '%s' "$keys" | "$build/vortane" $arguments >"$work/out" 2>"$work/err") && status=0 || status=$?
  else
    (cd "$run" && printf '%s' "$keys" | "$build/vortane-sim" --flash=panel.bin --report=report.json $sim_options -- \
      $arguments >"$work/out" 2>"$work/err") && status=0 || status=$?
  fi
  {
    echo "== sim: $sim_options | program: $arguments | keys: $keys"
    echo "exit: $status"
    echo "-- stdout"; cat "$work/out"
    echo "-- stderr"; cat "$work/err"
    echo "-- report"; [ -f "$run/report.json" ] && cat "$run/report.json"
    echo "-- files"
    (cd "$run" && find . -type f ! -name report.json -printf '%p %s\n' | sort && find . -type f ! -name report.json -print0 | sort -z | xargs -0 sha256sum)
  } >"$into"
}

failed=0
n=0
for panel in "${panels[@]}"; do
  read -r chip pc <<<"$panel"
  rm -rf "$work/factory" "$work/disk"
  "$old/sample-firmware-gen" --chip="$chip" --pc-type="$pc" --bios-version=1.06 "$work/factory" >/dev/null
  "$old/sample-firmware-gen" --chip="$chip" --pc-type="$pc" --bios-version=1.07 "$work/disk" >/dev/null
  while IFS='|' read -r sim_options arguments keys; do
    sim_options=$(echo "$sim_options" | xargs)
    arguments=$(echo "$arguments" | xargs)
    keys=$(echo "$keys" | xargs)
    [ -n "$arguments" ] || continue
    n=$((n + 1))
    extra=""
    [ "$sim_options" != "-" ] && extra="--chip=$chip --pc-type=$pc $sim_options"
    [ "$sim_options" = "-" ] && extra="-"
    # A case that names its own chip or PC type keeps it (the last option given counts).
    record_run "$old" "$extra" "$arguments" "$keys" "$work/old.txt"
    record_run "$new" "$extra" "$arguments" "$keys" "$work/new.txt"
    if ! cmp -s "$work/old.txt" "$work/new.txt"; then
      failed=$((failed + 1))
      echo "DIFFERS ($chip $pc): $sim_options | $arguments"
      diff "$work/old.txt" "$work/new.txt" | head -40 || true
    fi
  done <<<"$cases"
done
echo "$n runs, $failed differ"
[ "$failed" -eq 0 ]
