#!/usr/bin/env bash
# Times the program's image-file actions side by side with the plain tools doing the same I/O
# (cmp, cp) and prints each ratio; then the growth from a 512 KB to a 2 MB image and the peak
# memory of a 2 MB update. Each time is the best of RUNS runs (default 15), so that a stray
# scheduling delay does not count. Standard tools only: bash, coreutils, cmp, awk, and
# /usr/bin/time for the memory figure (skipped without it).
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
cmake --build "$build" --target vortane vortane_bench sample-firmware-gen >/dev/null
program=$(realpath "$build/vortane")
generator=$(realpath "$build/sample-firmware-gen")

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
if [[ -x /usr/bin/time ]]; then
  cp image.orig flash.bin
  /usr/bin/time -v "$program" "$word" -c -i u all data.bin >/dev/null 2>time.txt || true
  rss=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
  printf 'peak memory of a 2 MB update: %d KB (target at most 8192 KB)\n' "$rss"
else
  echo "peak memory: /usr/bin/time not found, skipped"
fi
