#!/usr/bin/env bash
# Cross-builds the Windows preset and tests vortane.exe under wine: the Windows unit tests, the
# image-mode end-to-end tests of the native suite run against vortane.exe (exact stdout, stderr,
# exit code and files), and a few cases only Windows has. One wineserver serves every run, in a
# temporary prefix without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

# Debian's wine64 keeps its loader and server in wine's own library folder, off PATH.
find_wine_program() {
  command -v "$1" 2>/dev/null || { [ -x "/usr/lib/wine/$1" ] && echo "/usr/lib/wine/$1"; } || {
    echo "test-windows.sh: $1 not found (apt-get install wine64)" >&2; exit 1; }
}
wine=$(find_wine_program wine64)
wineserver=$(find_wine_program wineserver64)

# The native build: its test binary holds the end-to-end tests. VORTANE_NATIVE_BUILD names a
# build directory to reuse (CI passes its Release build, so nothing is built twice).
native=${VORTANE_NATIVE_BUILD:-build}
case $native in /*) ;; *) native="$root/$native" ;; esac
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTANE_WERROR=ON >/dev/null
fi
cmake --build "$native" -j "$jobs" --target vortane_tests
cmake --preset windows >/dev/null
cmake --build build-windows -j "$jobs"

# What is tested is the vortane.exe of the zip, which must need no DLL beside the system's.
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
(cd build-windows && cpack >/dev/null)
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/build-windows/vortane-"*"-windows-x86_64.zip")
exe="$work/zip/vortane.exe"
contents=$(cd "$work/zip" && find . -type f | sort | tr '\n' ' ')
if [ "$contents" != "./NOTICE.txt ./README.md ./licences/gcc.txt ./licences/mingw-w64.txt ./vortane.exe ./vortane.txt " ]; then
  echo "test-windows.sh: the zip holds $contents" >&2
  exit 1
fi
if ! head -1 "$work/zip/vortane.txt" | grep -q '^VORTANE(1) ' || grep -q $'\b' "$work/zip/vortane.txt"; then
  echo "test-windows.sh: vortane.txt is not the manual page as plain text" >&2
  exit 1
fi
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
if [ "$dlls" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "test-windows.sh: vortane.exe needs $dlls" >&2
  exit 1
fi

mkdir -p "$WINEPREFIX"
"$wineserver" -p
# The prefix is made once, quietly (its first-run notices are of no interest here).
"$wine" wineboot --init >/dev/null 2>&1 || true

# --- Unit tests --------------------------------------------------------------------------------
# File.OpenModes deletes a file that is still open and expects the name gone at once, as POSIX
# has it; Windows keeps the name until the last handle is closed (the program itself always
# closes before it deletes).
"$wine" "$root/build-windows/vortane_tests.exe" --gtest_brief=1 --gtest_filter='-File.OpenModes'

# --- End-to-end tests of image-file mode, against vortane.exe -------------------------------------
# The tests' full disk is a file size limit, whose signal the Linux build ignores itself; for
# vortane.exe the wrapper ignores it, and wine then fails the write.
cat > "$work/vortane-under-wine" <<WRAPPER
#!/bin/sh
trap '' XFSZ
exec "$wine" "$exe" "\$@"
WRAPPER
chmod +x "$work/vortane-under-wine"
# Left out: the signal tests, which look at the blocked signal set of a POSIX process (the
# Ctrl-C tests take their place: wine hands a SIGINT to the program as a Ctrl-C event), the
# simulated panel's, and those that need a terminal or closed standard descriptors.
e2e='RegionPastTheFlash.UpdateOfAnImageChangesNothing:DefaultRanges.*:MissingImage.*:FileFaults.*'
e2e+=':HelpE2e.*:ImageMode.*:DeviceModeOnThisPc.*:InfoE2e.*:Info/InfoE2e.*:Transfer.*'
e2e+=':NothingLost.*:OneRunAtATime.*:DumpKeysE2e.*:*UnderWine.*:LongOptions.*'
# The tests' full disk is a file size limit; wine reports it to a Windows program as a general
# failure, which the program prints as an I/O error.
VORTANE_E2E_WINE=1 VORTANE_E2E_BIN="$work/vortane-under-wine" VORTANE_E2E_FILE_LIMIT_TEXT="Input/output error" \
  "$native/vortane_tests" --gtest_brief=1 --gtest_filter="$e2e"

# --- Cases only Windows has ------------------------------------------------------------------------
bash "$root/scripts/test-windows-cases.sh" "$native/vortane" "$work/vortane-under-wine" "$work/cases"
echo "test-windows.sh: all passed"
