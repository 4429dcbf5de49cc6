#!/usr/bin/env bash
# Refuses a binary that holds an instruction the panel's Geode LX does not have: the long
# NOPs (nopl, nopw: 0F 1F), endbr32/endbr64, and anything of SSE and later (an XMM register,
# MXCSR, the SSE2 fences and non-temporal stores, FXSAVE/FXRSTOR, POPCNT, LZCNT, MOVBE,
# RDRAND and the like). The Geode LX has MMX, AMD's MMX extensions and 3DNow!, which stay
# allowed, and so does TZCNT: it is encoded as REP BSF, which a processor without BMI1
# executes as BSF (the compiler emits it only where the two agree).
#
# Code that runs only after CPUID has reported the feature is left out of the search:
# - the static C library's string function variants (__memcpy_sse2_unaligned, __strlen_sse2,
#   ...), picked by CPUID at start-up; on the Geode LX, which reports no SSE, only the plain
#   i686 ones ever run. They are recognised by their names;
# - three functions named below: the C library's reading of XCR0 (XGETBV only when CPUID
#   reports OSXSAVE) and the C++ library's random_device sources (RDRAND, RDSEED only when
#   CPUID reports them).
# Every other function is searched whole.
#
#   scripts/check-geode.sh BINARY
set -euo pipefail
binary=${1:?usage: check-geode.sh BINARY}

found=$(objdump -d --no-show-raw-insn "$binary" | awk '
    /^[0-9a-f]+ <.*>:$/ {
        name = $2
        skip = name ~ /_(sse|ssse3|sse2|sse4|sse42|avx|avx2|avx512|evex|evex512)([_>]|$)/ || name ~ /_sse[0-9_]/ ||
               name == "<update_active.constprop.0>:" || name == "<update_active>:" ||
               name ~ /^<_ZNSt12_GLOBAL__N_1[0-9]+__x86_(rdrand|rdseed|rdseed_rdrand)EPv>:$/
        next
    }
    skip { next }
    /\t(nopl|nopw|endbr32|endbr64)( |$)/ ||
    /%xmm|%ymm|%zmm/ ||
    /\t(ldmxcsr|stmxcsr|lfence|mfence|movnti|fxsave|fxrstor|popcnt|lzcnt|movbe|crc32[bwl]?|rdrand|rdseed|xgetbv|xsave|xrstor)( |$)/ {
        print name "\t" $0
    }')

if [ -n "$found" ]; then
    echo "check-geode: $binary has instructions the Geode LX lacks:" >&2
    echo "$found" | head -n 40 >&2
    echo "check-geode: $(echo "$found" | wc -l) in all" >&2
    exit 1
fi
echo "check-geode: $binary runs on the Geode LX"
