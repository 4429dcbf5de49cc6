#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with address and undefined-behaviour sanitizers)
# and runs each one for a bounded time on a scratch copy of its seed corpus (fuzz/corpus/).
# Any crash, leak, sanitizer report, property violation or time-out fails the script; the
# input that caused it is kept in build-fuzz/artifacts/.
#
#   VORTANE_FUZZ_SECONDS=600 scripts/fuzz.sh          # longer runs (default 60 s per target)
#   VORTANE_FUZZ_TARGETS="whole_run bios_check" scripts/fuzz.sh
#   VORTANE_FUZZ_KEEP=dir scripts/fuzz.sh             # keep the grown corpora in dir
#   VORTANE_WERROR=ON scripts/fuzz.sh                 # warnings are errors (CI)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${VORTANE_FUZZ_SECONDS:-60}
targets=${VORTANE_FUZZ_TARGETS:-"command_line firmware_header bios_check logo_check qx_check whole_run update_paths nothing_lost"}
build=build-fuzz

CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DVORTANE_FUZZ=ON -DVORTANE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTANE_WERROR="${VORTANE_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"

artifacts="$build/artifacts"
mkdir -p "$artifacts"
work=${VORTANE_FUZZ_KEEP:-$(mktemp -d)}
[ -n "${VORTANE_FUZZ_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# Leaks are reported at the end of each input; any sanitizer report aborts the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
printf '%-22s %10s %8s %6s %12s\n' target executions exec/s seeds corpus
for target in $targets; do
  exe="$build/fuzz/fuzz-${target//_/-}"
  seeds="fuzz/corpus/$target"
  mkdir -p "$seeds"
  corpus="$work/$target"
  log="$work/$target.log"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=4096
           -print_final_stats=1 -artifact_prefix="$artifacts/$target-")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  # Structured inputs (a header of choices, then patches) are useful at any length at once.
  case "$target" in bios_check|whole_run|update_paths|nothing_lost) options+=(-len_control=0) ;; esac
  # The outer bound catches a target that hangs where libFuzzer's own timer cannot.
  if ! timeout --kill-after=30 $((seconds + 300)) "$exe" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1; then
    failed+=("$target")
    echo "---- $target failed; the end of its log:" >&2
    tail -n 60 "$log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  # The corpus as libFuzzer counts it at the end: inputs/bytes.
  grown=$(grep -o 'corp: [0-9]*/[0-9]*[A-Za-z]*' "$log" | tail -n 1 | sed 's/corp: //')
  printf '%-22s %10s %8s %6s %12s\n' "$target" "${runs:-?}" "${rate:-?}" "$(find "$seeds" -type f | wc -l)" "${grown:-?}"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $artifacts/)" >&2
  exit 1
fi
echo "fuzzing passed: $seconds s per target"
