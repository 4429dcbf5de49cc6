#!/usr/bin/env bash
# The virtual-machine check: the panel build on a real Linux kernel. Debian's 686 kernel boots
# in QEMU (TCG, one vCPU shaped like the Geode LX: AuthenticAMD, family 5, model 10, no SSE)
# with an initramfs of busybox, build-panel/vortane and the device-layer probe
# (tests/vm/, build-panel/tests/vm/vortane-vm-probe), and three runs report over the serial
# console, each line checked here:
#
#   device    the program in device mode (its guards pass cpuinfo and refuse at the PCI IDs,
#             exit 3, nothing under /dev opened, seen by strace); the probe without the msr
#             module (the hint names it); then past the guards: the run lock, the two /dev/mem
#             windows (the top 256 KB equal the firmware QEMU loaded), ports above 0x3FF,
#             64-bit MSR reads and writes, the CMOS clear with a broken checksum, real-time
#             hold, and the device layer's reboot through init; after the guest's restart the
#             cleared CMOS is still there, and the guest powers off;
#   lockdown  the same kernel with lockdown=integrity: /dev/mem, the ports and MSR writes are
#             refused with the program's line, nothing is written, and the device layer's
#             reboot ends QEMU (-no-reboot);
#   flash     QEMU's CFI flash in place of the firmware ROM, its ID set to the SST49LF016C's,
#             driven by the program's status-register protocol through /dev/mem; the host
#             then compares the flash's backing file with what was written.
#
# Debian's i386 packages are fetched with apt on a private state directory
# (scripts/lib/debian-i386.sh); nothing of them is kept in the repository. Needs
# qemu-system-x86, seabios, cpio and gzip on the host (.ci/run installs them), and the panel
# build (built here when missing). Work files go to build-vm/ (VORTANE_VM_DIR).
#
# This machine never runs the panel build or the probe: both run inside the guest only (the
# probe refuses to start without the check's kernel command line and QEMU's firmware).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/debian-i386.sh

panel=${VORTANE_PANEL_BUILD:-build-panel}
work=$(realpath -m "${VORTANE_VM_DIR:-build-vm}")
timeout_s=${VORTANE_VM_TIMEOUT:-90}
firmware=/usr/share/seabios/bios-256k.bin
cpu='qemu32,vendor=AuthenticAMD,family=5,model=10,stepping=2,model-id=Geode(TM) Integrated Processor by AMD PCS,-sse,-sse2,-pni,-pae,-fxsr,-mtrr,-mca,-mce,-pse36,-apic,+mmxext,+3dnow,+3dnowext'
started=$(date +%s%N)
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 ))" | sed 's/\(...\)$/.\1/'; }
say() { echo "vm-check: $* ($(elapsed) s)"; }

for tool in qemu-system-i386 cpio gzip; do
  command -v "$tool" >/dev/null || { echo "vm-check: $tool is missing (apt-get install qemu-system-x86 cpio gzip)" >&2; exit 1; }
done
[ -f "$firmware" ] || { echo "vm-check: $firmware is missing (apt-get install seabios)" >&2; exit 1; }
if [ ! -x "$panel/vortane" ] || [ ! -x "$panel/tests/vm/vortane-vm-probe" ]; then
  cmake --preset panel >/dev/null
  cmake --build --preset panel --target vortane vortane-vm-probe
fi

# ---- The guest's pieces ----------------------------------------------------------------------
mkdir -p "$work"
debian_i386_fetch "$work/debian" kernel busybox-static strace libc6
deb="$work/debian/root"
kver=$DEBIAN_I386_KVER
say "fetched Debian's i386 kernel $kver, busybox-static, strace"

root="$work/initramfs"
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,usr/local/bin,etc,lib/modules,lib/i386-linux-gnu,proc,sys,dev,run,tmp,data}
cp "$deb/bin/busybox" "$root/bin/busybox"
cp "$panel/vortane" "$panel/tests/vm/vortane-vm-probe" "$root/usr/local/bin/"
for module in msr nvram; do
  path=$(debian_i386_module "$work/debian" "$module")
  [ -n "$path" ] || { echo "vm-check: no $module module in kernel $kver" >&2; exit 1; }
  cp "$path" "$root/lib/modules/"
done
cp "$deb/usr/bin/strace" "$root/usr/bin/strace"
cp -L "$deb/lib/i386-linux-gnu/ld-linux.so.2" "$root/lib/i386-linux-gnu/"
ln -s i386-linux-gnu/ld-linux.so.2 "$root/lib/ld-linux.so.2"
cp -L "$deb/lib/i386-linux-gnu/libc.so.6" "$root/lib/i386-linux-gnu/"
cp "$firmware" "$root/data/bios.bin"

# The flash run's data: what the probe programs, and the 64 KB pattern it erases 4 KB of.
# (Random, so that no earlier run's bytes can pass for this one's.)
head -c 4096 /dev/urandom > "$root/data/program.bin"
head -c 256 /dev/urandom > "$root/data/after-erase.bin"
head -c 65536 /dev/urandom > "$root/data/pattern.bin"

cat > "$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox mount -t tmpfs tmpfs /run
/bin/busybox mount -t tmpfs tmpfs /tmp
/bin/busybox --install -s
exec </dev/console >/dev/console 2>&1
exec /bin/busybox init
EOF
cat > "$root/etc/inittab" <<'EOF'
::once:/scenario
::shutdown:/bin/echo VMCHECK shutdown init-shutdown PASS init took the request and stops the system
::shutdown:/bin/umount -a -r
EOF

# One scenario per boot, chosen by the kernel command line; each step prints VMCHECK lines.
cat > "$root/scenario" <<'EOF'
#!/bin/sh
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
scenario=$(sed -n 's/.*vortane\.scenario=\([a-z]*\).*/\1/p' /proc/cmdline)
check() {  # SCENARIO CHECK CONDITION-STATUS DETAIL
  if [ "$3" = 0 ]; then r=PASS; else r=FAIL; fi
  echo "VMCHECK $1 $2 $r $4"
}
# The program itself in device mode: the guards read cpuinfo, then the PCI IDs, and refuse.
tool() {
  printf '\nERROR: This PC type is not supported\n' > /tmp/expected-err
  cd /tmp
  if [ "$2" = traced ]; then
    strace -f -qq -e trace=open,openat -o /tmp/trace vortane i bios > /tmp/out 2> /tmp/err
  else
    vortane i bios > /tmp/out 2> /tmp/err
  fi
  code=$?
  check "$1" tool-exit-3 "$([ $code = 3 ]; echo $?)" "exit $code"
  check "$1" tool-stdout "$([ ! -s /tmp/out ]; echo $?)" "$(wc -c < /tmp/out) bytes"
  check "$1" tool-stderr "$(cmp -s /tmp/err /tmp/expected-err; echo $?)" "$(tr '\n' '|' < /tmp/err)"
  [ "$2" = traced ] || return 0
  sed -n 's/.*open[at]*([^"]*"\([^"]*\)".*/\1/p' /tmp/trace | grep -v '^/lib\|^/etc/ld' | sort -u > /tmp/opened
  echo "opened: $(tr '\n' ' ' < /tmp/opened)"
  check "$1" tool-cpuinfo-then-pci "$(grep -q '^/proc/cpuinfo$' /tmp/opened && grep -q '^/sys/bus/pci/devices' /tmp/opened; echo $?)" "cpuinfo passed, the PCI IDs read"
  check "$1" tool-nothing-under-dev "$(! grep -q '^/dev' /tmp/opened; echo $?)" "$(grep -c '^/dev' /tmp/opened) files under /dev"
}
cmos_checksum() { od -An -tx1 -j32 -N2 /sys/bus/nvmem/devices/cmos_nvram0/nvmem | tr -d ' \n'; }
case "$scenario" in
device)
  if [ "$(cmos_checksum)" = dead ]; then
    echo "VMCHECK boot second"
    vortane-vm-probe cmos-survived
    poweroff -f
  fi
  echo "VMCHECK boot first"
  vortane-vm-probe no-msr
  insmod /lib/modules/msr.ko && insmod /lib/modules/nvram.ko
  tool device traced
  vortane-vm-probe device /data/bios.bin
  ;;
lockdown)
  insmod /lib/modules/msr.ko && insmod /lib/modules/nvram.ko
  check lockdown modules-loaded $? "signed msr and nvram modules"
  vortane-vm-probe lockdown
  tool lockdown plain
  ;;
flash)
  insmod /lib/modules/msr.ko && insmod /lib/modules/nvram.ko
  vortane-vm-probe flash /data
  ;;
esac
echo "VMCHECK $scenario rebooting"
vortane-vm-probe reboot
EOF
chmod +x "$root/init" "$root/scenario"
(cd "$root" && find . | sort | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.cpio.gz"
say "initramfs $(( $(stat -c %s "$work/initramfs.cpio.gz") / 1024 )) KB"

# ---- The runs --------------------------------------------------------------------------------
# boot NAME EXTRA-KERNEL-ARGUMENTS QEMU-ARGUMENTS...: the serial console into $work/NAME.log,
# QEMU's exit code into $work/NAME.exit.
boot() {
  local name=$1 append=$2 t0; shift 2
  t0=$(date +%s%N)
  set +e
  timeout "$timeout_s" qemu-system-i386 -M pc -accel tcg -m 256 -smp 1 -nographic -net none \
    -cpu "$cpu" -kernel "$deb/boot/vmlinuz-$kver" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=1 vortane.vm-check=1 vortane.scenario=$name $append" \
    "$@" </dev/null 2>&1 | tr -d '\r' > "$work/$name.log"
  echo "${PIPESTATUS[0]}" > "$work/$name.exit"
  set -e
  echo "vm-check: run $name: $(( ($(date +%s%N) - t0) / 1000000 )) ms, QEMU exit $(cat "$work/$name.exit")"
}

# The flash run's image: the pattern in the first 64 KB, erased up to SeaBIOS at the top (it
# boots from there); what the probe leaves: QEMU's first 4 KB block erased and programmed
# again, 4 KB programmed at 64 KB.
flash="$work/flash.img"
cp "$root/data/pattern.bin" "$flash"
head -c $((0x200000 - 0x40000 - 0x10000)) /dev/zero | tr '\0' '\377' >> "$flash"
cat "$firmware" >> "$flash"
cp "$flash" "$work/flash-expected.img"
head -c 4096 /dev/zero | tr '\0' '\377' | dd of="$work/flash-expected.img" conv=notrunc status=none
dd if="$root/data/after-erase.bin" of="$work/flash-expected.img" conv=notrunc status=none
dd if="$root/data/program.bin" of="$work/flash-expected.img" bs=4096 seek=$((0x10000 / 4096)) conv=notrunc status=none

# Without -no-reboot: the device layer's reboot restarts the guest, which keeps its CMOS.
boot device "" -bios "$firmware" &
boot lockdown "lockdown=integrity" -no-reboot -bios "$firmware" &
# QEMU's CFI flash answers its ID query at offset 0 with id1 and at offset 1 with id3.
boot flash "" -no-reboot -drive "if=pflash,format=raw,file=$flash" \
  -global driver=cfi.pflash01,property=id0,value=0xBF -global driver=cfi.pflash01,property=id1,value=0xBF \
  -global driver=cfi.pflash01,property=id2,value=0x5C -global driver=cfi.pflash01,property=id3,value=0x5C &
wait
say "three runs done"

# ---- The verdict -----------------------------------------------------------------------------
failures=0
result() {  # NAME CHECK PASS? DETAIL
  printf '  %-9s %-30s %s  %s\n' "$1" "$2" "$3" "$4"
  [ "$3" = PASS ] || failures=$((failures + 1))
}
expect() {  # RUN SCENARIO CHECK...
  local run=$1 scenario=$2 check line verdict detail; shift 2
  for check in "$@"; do
    line=$(grep -m1 "^VMCHECK $scenario $check " "$work/$run.log" || true)
    if [ -z "$line" ]; then
      result "$run" "$scenario/$check" FAIL "no line"
    else
      read -r _ _ _ verdict detail <<<"$line"
      result "$run" "$scenario/$check" "$verdict" "$detail"
    fi
  done
}
echo "vm-check: results"
expect device no-msr hint
expect device device tool-exit-3 tool-stdout tool-stderr tool-cpuinfo-then-pci tool-nothing-under-dev \
  open run-lock memory-locked top-256k-is-firmware bios-area-read-only ports-above-0x3ff \
  msr-64-bit msr-0x1808-accepted cmos-file nvram-refuses-broken-checksum \
  cmos-clear-0x40-0x7e realtime-hold
expect device shutdown init-shutdown
expect device after-reboot cmos-kept
boots=$(grep -c '^VMCHECK boot ' "$work/device.log" || true)
result device guest-restarted "$([ "$boots" = 2 ] && grep -q '^VMCHECK boot second' "$work/device.log" && echo PASS || echo FAIL)" "$boots boots"
result device powered-off "$([ "$(cat "$work/device.exit")" = 0 ] && echo PASS || echo FAIL)" "QEMU exit $(cat "$work/device.exit")"

expect lockdown lockdown modules-loaded open-refused ports-refused msr-write-refused tool-exit-3 tool-stdout tool-stderr
expect lockdown shutdown init-shutdown
result lockdown reboot-ended-qemu "$([ "$(cat "$work/lockdown.exit")" = 0 ] && grep -q 'reboot: Restarting system' "$work/lockdown.log" && echo PASS || echo FAIL)" "QEMU exit $(cat "$work/lockdown.exit")"

expect flash flash open read-id no-id-at-0xffc00000 block-erase program no-lock-registers
expect flash shutdown init-shutdown
result flash reboot-ended-qemu "$([ "$(cat "$work/flash.exit")" = 0 ] && echo PASS || echo FAIL)" "QEMU exit $(cat "$work/flash.exit")"
result flash backing-file "$(cmp -s "$flash" "$work/flash-expected.img" && echo PASS || echo FAIL)" "$(cmp "$flash" "$work/flash-expected.img" 2>&1 | head -1)"

for run in device lockdown flash; do
  if grep -q '^VMCHECK .* FAIL ' "$work/$run.log"; then
    grep '^VMCHECK .* FAIL ' "$work/$run.log" | sed 's/^/  unexpected: /'
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  echo "vm-check: $failures failed; the serial consoles are in $work/{device,lockdown,flash}.log" >&2
  exit 1
fi
say "all passed"
