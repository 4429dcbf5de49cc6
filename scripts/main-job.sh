#!/usr/bin/env bash
# The main job: a BIOS update on a simulated TK310/410 panel whose SST49LF016C holds sample
# firmware with BIOS 1.06. It updates the BIOS from a 1.07 firmware file (the default file
# name, as the technician finds it on the update disk), shows the BIOS now in the flash, and
# the block map with the lock states in service mode. Each run of vortane-sim is one power-on
# of the same panel; its flash contents are kept in a file between the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Building..."
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build -j "$(nproc)" --target vortane vortane-sim sample-firmware-gen; } \
    >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
service_word=$(sed -n 's/^VORTANE_SERVICE_WORD:STRING=//p' build/CMakeCache.txt)

# The panel's flash as it left the factory, and the update disk with the new release.
build/sample-firmware-gen --bios-version=1.06 "$work/factory" >/dev/null
build/sample-firmware-gen --bios-version=1.07 "$work/disk" >/dev/null
cp "$work/factory/flash.bin" "$work/panel-flash.bin"

# One power-on of the panel, running the program with the given arguments on the update disk.
vortane() {
  echo
  echo "A:\\> vortane $*"
  (cd "$work/disk" && "$root/build/vortane-sim" --flash="$work/panel-flash.bin" -- "$@")
}

echo "Simulated TK310/410 panel with an SST49LF016C holding BIOS 1.06; update disk with BIOS 1.07:"
(cd "$work/disk" && ls -1 -- *.bio *.rom)
vortane u bios
vortane i bios
vortane "$service_word" i all
