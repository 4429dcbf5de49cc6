#!/usr/bin/env bash
# Times the program's image-file actions side by side with the plain tools doing the same I/O
# (cmp, cp, dd) and prints each ratio; then the growth from a 512 KB to a 2 MB image and the
# peak memory of a 2 MB update; last, on the simulated panel and each chip, the bus reads and
# the chip time of a table of updates against the least chip time that turns the flash before
# into the flash after (chip-minimum). Each time is the best of RUNS runs (default 15), so that
# a stray scheduling delay does not count. Standard tools only: bash, coreutils, cmp, awk, od,
# and /usr/bin/time for the memory figure (skipped without it).
#
#   bash bench/run.sh            builds into build-bench (Release, -DVORTANE_BENCH=ON) first
#   BUILD=dir RUNS=n bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-bench}
runs=${RUNS:-15}
word=${VORTANE_SERVICE_WORD:-QUETZAL}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTANE_BENCH=ON -DVORTANE_TESTS=OFF \
  -DVORTANE_SERVICE_WORD="$word" >/dev/null
cmake --build "$build" --target vortane vortane_bench sample-firmware-gen vortane-sim chip-minimum >/dev/null
program=$(realpath "$build/vortane")
generator=$(realpath "$build/sample-firmware-gen")
simulator=$(realpath "$build/vortane-sim")
minimum=$(realpath "$build/bench/chip-minimum")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Valid firmware at its default places, so that the content checks of BIOS, LOGO and QX run
# to their end, as they do on a panel.
"$generator" fw2 >/dev/null
"$generator" --chip=sst49lf004b fw512 >/dev/null
cp fw2/flash.bin image.orig
cp image.orig image.copy
head -c 2097152 /dev/urandom >data.bin
head -c 524288 /dev/urandom >data512.bin
head -c 2097152 /dev/zero | tr '\0' '\377' >erased.bin
cp image.orig flash.bin

run() { "$program" "$word" -c -i "$@" >/dev/null 2>&1 || true; }
# best_of <prepare> <command>: the best wall-clock time in microseconds over the runs; the
# prepare command runs before each, untimed.
best_of() {
  local prepare=$1 command=$2 best= start end took
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    start=$(date +%s%N)
    eval "$command"
    end=$(date +%s%N)
    took=$(((end - start) / 1000))
    if [[ -z $best || $took -lt $best ]]; then best=$took; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-40s %8d us %8d us %7s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
fail() { echo "$*" >&2; exit 1; }

# side_by_side <label> <prepare> <program command> <baseline command>
side_by_side() {
  local program_time baseline_time
  program_time=$(best_of "$2" "$3")
  baseline_time=$(best_of "$2" "$4")
  row "$1" "$program_time" "$baseline_time"
}

bios_skip=$((0x1C0000)) bios_len=$((0x40000))
logo_skip=$((0x190000)) logo_len=$((0x30000))
qx_len=$((0x180000))

printf '%-40s %11s %11s %7s\n' "2 MB image, best of $runs" "program" "baseline" "ratio"
side_by_side "i all (block map) vs cmp" ':' "run i all" "cmp image.orig image.copy"
cp erased.bin flash.bin
side_by_side "i all, erased image, vs cmp" ':' "run i all" "cmp erased.bin erased.bin"
cp image.orig flash.bin
side_by_side "i bios vs cmp of the region" ':' "run i bios" \
  "cmp -i $bios_skip:$bios_skip -n $bios_len image.orig image.copy"
side_by_side "i logo vs cmp of the region" ':' "run i logo" \
  "cmp -i $logo_skip:$logo_skip -n $logo_len image.orig image.copy"
side_by_side "i qx vs cmp of the region" ':' "run i qx" "cmp -n $qx_len image.orig image.copy"

cp data.bin flash.bin
side_by_side "v all vs cmp" ':' "run v all data.bin" "cmp data.bin flash.bin"
side_by_side "s all vs cp + cmp" 'rm -f out.bin' "run s all out.bin" "cp flash.bin out.bin && cmp flash.bin out.bin"
run s all out.bin
cmp -s flash.bin out.bin || fail "save did not copy the image"
side_by_side "e all vs cp of an erased image" 'cp data.bin flash.bin' "run e all" "cp erased.bin flash.bin"
cmp -s erased.bin flash.bin || fail "erase did not erase the image"
cp data.bin flash.bin
side_by_side "u all, same data, vs cmp" ':' "run u all data.bin" "cmp data.bin flash.bin"
side_by_side "u all, different data, vs cp + cmp" 'cp image.orig flash.bin' "run u all data.bin" \
  "cp data.bin flash.bin && cmp data.bin flash.bin"
cmp -s data.bin flash.bin || fail "update did not write the data"
side_by_side "u all into a new image vs cp + cmp" 'rm -f flash.bin' "run u all data.bin" \
  "cp data.bin flash.bin && cmp data.bin flash.bin"
cmp -s data.bin flash.bin || fail "update did not create the image"

# The program fsyncs what an erase, an update or a save wrote (and a created image with its
# directory) before it says OK; plain cp does not. The same runs against baselines that fsync
# their copy too (coreutils sync FILE), so the difference the fsync makes shows apart.
side_by_side "s all vs cp + sync + cmp" 'rm -f out.bin' "run s all out.bin" \
  "cp flash.bin out.bin && sync out.bin && cmp flash.bin out.bin"
side_by_side "e all vs cp + sync of an erased image" 'cp data.bin flash.bin' "run e all" \
  "cp erased.bin flash.bin && sync flash.bin"
side_by_side "e all vs dd of 64 KB blocks + fsync" 'cp data.bin flash.bin' "run e all" \
  "dd if=erased.bin of=flash.bin bs=64k conv=notrunc,fsync status=none"
cmp -s erased.bin flash.bin || fail "erase did not erase the image"
side_by_side "u all, different data, vs cp + sync + cmp" 'cp image.orig flash.bin' "run u all data.bin" \
  "cp data.bin flash.bin && sync flash.bin && cmp data.bin flash.bin"
side_by_side "u all, new image, vs cp + sync + cmp" 'rm -f flash.bin' "run u all data.bin" \
  "cp data.bin flash.bin && sync flash.bin && cmp data.bin flash.bin"
cmp -s data.bin flash.bin || fail "update did not create the image"

cp image.orig flash.bin
t_dump=$(best_of 'rm -f dump.txt' "\"$program\" $word -c -i d all </dev/null >dump.txt")
pages=$(grep -c '^Offset   0 1' dump.txt)
[[ $pages -eq 8192 ]] || fail "dump holds $pages pages, not 8192"
t_dump_text=$(best_of 'rm -f copy.txt' "cp dump.txt copy.txt")
row "d all to a file vs cp of its $(($(stat -c %s dump.txt) / 1024)) KB text" "$t_dump" "$t_dump_text"

echo
printf '%-40s %11s %11s %7s\n' "growth, 512 KB to 2 MB image" "2 MB" "512 KB" "ratio"
scaling() {
  local label=$1 prepare2=$2 command2=$3 prepare512=$4 command512=$5
  row "$label" "$(best_of "$prepare2" "$command2")" "$(best_of "$prepare512" "$command512")"
}
scaling "i all" 'cp image.orig flash.bin' "run i all" 'cp fw512/flash.bin flash.bin' "run -s=512k i all"
scaling "v all" 'cp data.bin flash.bin' "run v all data.bin" 'cp data512.bin flash.bin' "run -s=512k v all data512.bin"
scaling "u all, different data" 'cp image.orig flash.bin' "run u all data.bin" \
  'cp fw512/flash.bin flash.bin' "run -s=512k u all data512.bin"
scaling "d all to a file" 'cp image.orig flash.bin' "\"$program\" $word -c -i d all </dev/null >dump.txt" \
  'cp fw512/flash.bin flash.bin' "\"$program\" $word -c -i -s=512k d all </dev/null >dump.txt"
echo "(linear growth: the 2 MB time about 4 times the 512 KB time, less the fixed start-up)"

echo
# The simulated panel: each update's bus reads (against the bytes of its region) and the chip's
# busy time against the least that turns the flash before into the flash after.
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
put_byte() { printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
flip_byte() { put_byte "$1" "$2" $(($(byte_at "$1" "$2") ^ 0x5A)); }
# Adds d to one byte and takes it from another, so that an 8-bit sum stays as it was.
shift_pair() {
  local file=$1 up=$2 down=$3 a b
  a=$(byte_at "$file" "$up") b=$(byte_at "$file" "$down")
  if ((a == 255 || b == 0)); then a=$((a - 1)) b=$((b + 1)); else a=$((a + 1)) b=$((b - 1)); fi
  put_byte "$file" "$up" "$a"
  put_byte "$file" "$down" "$b"
}
report_field() { sed -n "s/^  \"$2\": \([0-9]*\),\{0,1\}$/\1/p" "$1"; }
# panel_row <chip> <label> <region bytes> <sim options> -- <program arguments>: runs in new/
# on panel.bin, which holds the flash before.
panel_row() {
  local chip=$1 label=$2 region=$3 options=$4
  shift 5
  cp panel.bin before.bin
  (cd new && "$simulator" --chip="$chip" $options --flash=../panel.bin --report=../report.json -- "$@" >/dev/null 2>&1) ||
    fail "$chip, $label: the update failed"
  local reads busy least
  reads=$(report_field report.json bus_reads)
  busy=$(report_field report.json chip_busy_us)
  least=$("$minimum" "$chip" before.bin panel.bin | awk '{ print $3 }')
  printf '%-12s %-26s %9d %6s %10d %10d %6s\n' "$chip" "$label" "$reads" "$(ratio "$reads" "$region")" "$busy" "$least" \
    "$(if ((least == 0)); then echo "-"; else ratio "$busy" "$least"; fi)"
}
printf '%-12s %-26s %9s %6s %10s %10s %6s\n' "simulated" "update" "bus reads" "/bytes" "chip us" "least us" "ratio"
for chip in sst49lf016c sst49lf080a sst49lf004b; do
  rm -rf old new other
  "$generator" --chip="$chip" --bios-version=1.06 old >/dev/null
  "$generator" --chip="$chip" --bios-version=1.07 new >/dev/null
  "$generator" --chip="$chip" --panel=0010 other >/dev/null
  options=$([[ $chip == sst49lf080a ]] && echo --ball-options=0 || true)
  size=$(stat -c %s new/flash.bin)
  bios_at=$((size - 0x40000))
  part_at=$((size == 0x200000 ? 0x40000 : 0x20000))
  cp new/flash.bin panel.bin && flip_byte panel.bin $((bios_at + 0x20123))
  panel_row "$chip" "one byte" $((0x40000)) "$options" -- u bios xpress.rom
  cp old/flash.bin panel.bin
  panel_row "$chip" "one sector (BIOS 1.06-1.07)" $((0x40000)) "$options" -- u bios
  cp new/flash.bin panel.bin
  logo=$(cd other && ls tk3*.rom)
  cp "other/$logo" new/
  panel_row "$chip" "a logo" $((0x30000)) "$options --panel=0010" -- u logo "$logo"
  if [[ $chip == sst49lf016c ]]; then
    cp new/quorix.bin new/quorix2.bin
    shift_pair new/quorix2.bin $((0x9100)) $((0x9200))
    cp new/flash.bin panel.bin
    panel_row "$chip" "a Quorix section" $((0x180000)) "$options" -- u qx quorix2.bin
  fi
  cp new/flash.bin panel.bin
  head -c $((0x40000)) /dev/urandom | dd of=panel.bin bs=64k seek=$((bios_at / 0x10000)) conv=notrunc status=none
  panel_row "$chip" "every byte" $((0x40000)) "$options" -- u bios xpress.rom
  head -c $((0x20000)) /dev/urandom >new/part.bin
  cp new/flash.bin panel.bin
  panel_row "$chip" "a part into erased flash" $((0x20000)) "$options" -- "$word" u part "-o=$(printf %x "$part_at")" part.bin
  cp new/flash.bin panel.bin
  panel_row "$chip" "the same data" $((0x40000)) "$options" -- u bios xpress.rom
done
echo "(bus reads: every read cycle that reached the chip, identification and status polls included)"

echo
if [[ -x /usr/bin/time ]]; then
  cp image.orig flash.bin
  /usr/bin/time -v "$program" "$word" -c -i u all data.bin >/dev/null 2>time.txt || true
  rss=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
  printf 'peak memory of a 2 MB update: %d KB (target at most 8192 KB)\n' "$rss"
else
  echo "peak memory: /usr/bin/time not found, skipped"
fi
