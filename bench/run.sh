#!/usr/bin/env bash
# Times update ALL of a 2 MB image with different data, its verify, its save and a 2 MB dump
# to a file against cp and cmp of the same files, and prints the ratios. Each figure is the
# best of RUNS runs (default 15), so that a stray scheduling delay does not count.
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
cmake --build "$build" --target vortane vortane_bench >/dev/null
program=$(realpath "$build/vortane")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 2097152 /dev/urandom >image.orig
head -c 2097152 /dev/urandom >data.bin
cp image.orig flash.bin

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

quiet='>/dev/null 2>&1'
t_update=$(best_of 'cp image.orig flash.bin' "\"$program\" $word -i u all data.bin $quiet")
cmp -s data.bin flash.bin || { echo "update did not write the data" >&2; exit 1; }
t_update_base=$(best_of 'cp image.orig flash.bin' "cp data.bin flash.bin && cmp data.bin flash.bin")

cp data.bin flash.bin
t_verify=$(best_of ':' "\"$program\" $word -i v all data.bin $quiet")
t_verify_base=$(best_of ':' "cmp data.bin flash.bin")

t_save=$(best_of 'rm -f out.bin' "\"$program\" $word -i s all out.bin $quiet")
cmp -s flash.bin out.bin || { echo "save did not copy the image" >&2; exit 1; }
t_save_base=$(best_of 'rm -f out.bin' "cp flash.bin out.bin && cmp flash.bin out.bin")

t_dump=$(best_of 'rm -f dump.txt' "\"$program\" $word -i d all </dev/null >dump.txt")
pages=$(grep -c '^Offset   0 1' dump.txt)
[[ $pages -eq 8192 ]] || { echo "dump holds $pages pages, not 8192" >&2; exit 1; }
t_dump_base=$(best_of 'rm -f copy.bin' "cp flash.bin copy.bin")
t_dump_text=$(best_of 'rm -f copy.txt' "cp dump.txt copy.txt")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-34s %10s %10s %7s\n' "2 MB image, best of $runs" "program" "baseline" "ratio"
printf '%-34s %8d us %8d us %7s\n' "update ALL vs cp + cmp" "$t_update" "$t_update_base" "$(ratio "$t_update" "$t_update_base")"
printf '%-34s %8d us %8d us %7s\n' "verify ALL vs cmp" "$t_verify" "$t_verify_base" "$(ratio "$t_verify" "$t_verify_base")"
printf '%-34s %8d us %8d us %7s\n' "save ALL vs cp + cmp" "$t_save" "$t_save_base" "$(ratio "$t_save" "$t_save_base")"
printf '%-34s %8d us %8d us %7s\n' "dump ALL to a file vs cp image" "$t_dump" "$t_dump_base" "$(ratio "$t_dump" "$t_dump_base")"
printf '%-34s %8d us %8d us %7s\n' "  same vs cp of its $(($(stat -c %s dump.txt) / 1024)) KB text" "$t_dump" "$t_dump_text" "$(ratio "$t_dump" "$t_dump_text")"
