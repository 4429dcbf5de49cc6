#!/usr/bin/env bash
# Builds the update stick: a disk image that dd writes to a USB stick or a CF card and that a
# panel's BIOS boots (legacy BIOS, i386). One FAT16 partition, the update disk technicians copy
# firmware files onto; on it syslinux, Debian's 686 kernel and an initramfs of busybox, the
# static panel build, the drivers it needs and stick/init, which runs the program as the
# partition's vortane.cfg says and logs to vortane.log there.
#
#   scripts/make-stick.sh [--program FILE] [--out IMAGE] [--size MIB] [--test]
#
#   --program FILE  the program (default build-panel/vortane: cmake --preset panel &&
#                   cmake --build --preset panel)
#   --out IMAGE     the image (default build-stick/vortane-stick.img); never a device
#   --size MIB      the image's size in MiB (default 32; the partition starts at 1 MiB)
#   --test          then boot a copy of the image in QEMU, from an IDE disk and from USB
#                   sticks, and check the log it leaves on its FAT partition
#
# Debian's packages are fetched with apt into build-stick/debian (kept for the next run). FILE
# and IMAGE are taken from the current directory; the defaults lie in the source tree.
set -euo pipefail
die() { echo "make-stick: $*" >&2; exit 1; }
usage="usage: make-stick.sh [--program FILE] [--out IMAGE] [--size MIB] [--test]"

program='' out='' size=32 test=0
while [ $# -gt 0 ]; do
  case $1 in
    --program|--out|--size) [ $# -ge 2 ] || die "$usage" ;;&
    --program) program=$(realpath -m "$2"); shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --size) size=$2; shift 2 ;;
    --test) test=1; shift ;;
    *) die "$usage" ;;
  esac
done
# The boot files take 9 MB; FAT16 ends at 2 GiB.
[[ $size =~ ^[0-9]+$ ]] && ((size >= 16 && size <= 2048)) || die "--size: 16 to 2048 (MiB)"
cd "$(dirname "$0")/.."
source scripts/lib/debian-i386.sh
program=${program:-build-panel/vortane}
out=${out:-build-stick/vortane-stick.img}

work=$(realpath -m build-stick)
mkdir -p "$work"
part_start=2048                       # sectors: the partition starts at 1 MiB
part_offset=$((part_start * 512))

# The drivers the stick loads, each with what it needs: the program's MSR and CMOS devices;
# FAT with its code pages; the disks of the panel (CF on the CS5536's IDE; USB sticks behind
# its EHCI and OHCI) and of QEMU (the PIIX IDE), SCSI disks, and USB keyboards for a shell.
# EHCI before OHCI, so that USB 2 sticks stay on the EHCI controller.
MODULES="msr nvram fat vfat nls_cp437 nls_iso8859-1 nls_utf8
  crct10dif_generic crc64_rocksoft_generic sd_mod pata_cs5536 ata_piix
  ehci-pci ohci-pci usb-storage usbhid hid-generic"

# The program must run from an initramfs without libraries, on an i386 kernel.
check_program() {
  [ -f "$program" ] || die "no $program: build it first (cmake --preset panel && cmake --build --preset panel)"
  [ "$(od -An -tx1 -N5 "$program" | tr -d ' ')" = 7f454c4601 ] || die "$program is no 32-bit ELF program"
  if command -v readelf >/dev/null && readelf -l "$program" | grep -q 'program interpreter'; then
    die "$program is linked dynamically: the stick needs the static panel build"
  fi
}

# The initramfs: /init, busybox, the program, the modules and their load order.
make_initramfs() {
  local root=$work/debian/root staging=$work/initramfs file
  rm -rf "$staging"
  mkdir -p "$staging/bin" "$staging/lib/modules"
  cp "$root/bin/busybox" "$program" "$staging/bin/"
  [ "$(basename "$program")" = vortane ] || mv "$staging/bin/$(basename "$program")" "$staging/bin/vortane"
  ln -s busybox "$staging/bin/sh"
  install -m 755 stick/init "$staging/init"
  : > "$staging/lib/modules/load-order"
  # shellcheck disable=SC2086
  for file in $(debian_i386_module_deps "$work/debian" $MODULES); do
    cp "$file" "$staging/lib/modules/"
    basename "$file" >> "$staging/lib/modules/load-order"
  done
  (cd "$staging" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet | gzip -9n) > "$work/initrd.gz"
}

# Raw bytes from decimal values.
bytes() { local b; for b; do printf "\\$(printf %03o "$b")"; done; }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# CHS of a sector in the geometry BIOSes give USB sticks (64 heads, 32 sectors a track).
chs() {
  local c=$(($1 / 2048)) h=$(($1 / 32 % 64)) s=$(($1 % 32 + 1))
  ((c > 1023)) && { c=1023; h=254; s=63; }
  bytes "$h" $((s | (c >> 8) << 6)) $((c & 255))
}

# The disk: syslinux's MBR and one active FAT16 partition (type 06h) from 1 MiB to the end,
# with the boot files in /boot and vortane.cfg in its root.
make_image() {
  local image=$1 serial=$2 sectors=$((size * 2048))
  local count=$((sectors - part_start)) m="$1@@$part_offset"
  rm -f "$image"
  truncate -s "${size}M" "$image"
  dd if=/usr/lib/syslinux/mbr/mbr.bin of="$image" bs=440 count=1 conv=notrunc status=none
  { bytes 128; chs "$part_start"; bytes 6; chs $((sectors - 1)); le32 "$part_start"; le32 "$count"
  } | dd of="$image" bs=1 seek=446 conv=notrunc status=none
  bytes 85 170 | dd of="$image" bs=1 seek=510 conv=notrunc status=none
  mkfs.fat -F 16 -n VORTANE -i "$serial" -h "$part_start" -g 64/32 --offset "$part_start" \
    "$image" $((count / 2)) >/dev/null
  sed "s/@SERIAL@/${serial:0:4}-${serial:4:4}/" stick/syslinux.cfg > "$work/syslinux.cfg"
  mmd -i "$m" ::/boot
  mcopy -i "$m" "$work/debian/root/boot/vmlinuz-$DEBIAN_I386_KVER" ::/boot/vmlinuz
  mcopy -i "$m" "$work/initrd.gz" "$work/syslinux.cfg" ::/boot/
  mcopy -i "$m" stick/vortane.cfg ::/vortane.cfg
  syslinux --offset "$part_offset" --directory /boot --install "$image"
}

build() {
  check_program
  [ ! -e "$out" ] || [ -f "$out" ] || die "$out is not a regular file: the image is written to a file only"
  mkdir -p "$(dirname "$out")"
  debian_i386_fetch "$work/debian" kernel busybox-static
  make_initramfs
  local serial
  serial=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  make_image "$out.part" "$serial"
  mv "$out.part" "$out"
  echo "make-stick: $out ($size MiB, FAT volume serial ${serial:0:4}-${serial:4:4};" \
    "kernel $DEBIAN_I386_KVER, initramfs $(($(stat -c %s "$work/initrd.gz") / 1024)) KB," \
    "$(mdir -i "$out@@$part_offset" ::/ | sed -n 's/^ *\(.*bytes free\)/\1/p'))"
}

# The Geode LX as QEMU can show it: AuthenticAMD, family 5, model 10, no SSE.
GEODE_CPU='qemu32,vendor=AuthenticAMD,family=5,model=10,stepping=2,model-id=Geode(TM) Integrated Processor by AMD PCS,-sse,-sse2,-pni,-pae,-fxsr,-mtrr,-mca,-mce,-pse36,-apic,+mmxext,+3dnow,+3dnowext'

# One boot of the image in QEMU (SeaBIOS) from $2: ide, usb (EHCI), usb-ohci or usb-protected
# (EHCI, write-protected). The guest must
# power itself off; -no-reboot ends QEMU on a reboot too, which the check tells apart.
boot_in_qemu() {
  local image=$1 how=$2 serial_log=$3 disk
  # shellcheck disable=SC2054  # the commas belong to QEMU's option values
  case $how in
    ide) disk=(-drive "file=$image,format=raw,if=ide") ;;
    usb) disk=(-device usb-ehci,id=ehci -drive "file=$image,format=raw,if=none,id=stick"
               -device usb-storage,bus=ehci.0,drive=stick,bootindex=0) ;;
    usb-ohci) disk=(-device pci-ohci,id=ohci -drive "file=$image,format=raw,if=none,id=stick"
                    -device usb-storage,bus=ohci.0,drive=stick,bootindex=0) ;;
    usb-protected) disk=(-device usb-ehci,id=ehci
                         -drive "file=$image,format=raw,if=none,id=stick,readonly=on"
                         -device usb-storage,bus=ehci.0,drive=stick,bootindex=0) ;;
  esac
  qemu-system-i386 -M pc -accel tcg -m 256 -smp 1 -nographic -no-reboot -nic none \
    -cpu "$GEODE_CPU" "${disk[@]}" </dev/null >"$serial_log" 2>&1 &
  local qemu=$! waited=0
  # A kernel panic waits for ever (as it should on a panel): end QEMU then, or after 150 s.
  while kill -0 "$qemu" 2>/dev/null; do
    if grep -q "Kernel panic" "$serial_log" || ((waited >= 150)); then
      sleep 1; kill "$qemu" 2>/dev/null; wait "$qemu" 2>/dev/null; return 124
    fi
    sleep 1; waited=$((waited + 1))
  done
  wait "$qemu"
}

# The test, on a copy of the image. It boots from an IDE disk and from a USB 2 stick (EHCI),
# with a BIOS and a boot logo file copied onto it as a technician would: each time the program
# runs and refuses the machine, which is no panel (exit 3), the log is on the FAT partition
# afterwards and the guest powers QEMU off. A third boot, from a USB 1 stick (OHCI), takes a
# vortane.cfg as an editor on Windows writes it (byte order mark, CR LF): its runs in order (one
# that passes, "u logo" left out without a logo file, the first failure ending the list), no
# pause, and a reboot at the end. A fourth, from IDE, takes one with a mistyped line: then
# nothing at all is run. A fifth, from a write-protected stick, goes on without a log.
run_test() {
  local image=$work/test.img t0=$SECONDS failed=0 how disk log m
  cp --sparse=always "$out" "$image"
  m="$image@@$part_offset"
  printf 'not a real BIOS file\n' > "$work/0020#0.bio"
  printf 'not a real logo file\n' > "$work/tk3vga.rom"
  mcopy -i "$m" "$work/0020#0.bio" "$work/tk3vga.rom" ::/
  check() { grep -qF -- "$2" "$1" || { echo "make-stick test: ${1##*/} lacks: $2" >&2; failed=1; }; }
  check_line() { grep -qxF -- "$2" "$1" || { echo "make-stick test: ${1##*/} lacks the line: $2" >&2; failed=1; }; }
  for how in ide usb edited mistyped protected; do
    if [ "$how" = mistyped ]; then
      printf 'pause=0\nvortane I BIOS\nvortne u bios\n' > "$work/mistyped.cfg"
      mcopy -o -i "$m" "$work/mistyped.cfg" ::/vortane.cfg
    fi
    if [ "$how" = edited ]; then
      mdel -i "$m" ::/tk3vga.rom
      printf '\357\273\277# edited on Windows\r\nvortane -?\r\nvortane u logo\r\nvortane I BIOS\r\nvortane u bios\r\nthen=reboot\r\npause=0\r\n' \
        > "$work/edited.cfg"
      mcopy -o -i "$m" "$work/edited.cfg" ::/vortane.cfg
    fi
    local t=$SECONDS status=0
    case $how in edited) disk=usb-ohci ;; mistyped) disk=ide ;; protected) disk=usb-protected ;;
      *) disk=$how ;; esac
    boot_in_qemu "$image" "$disk" "$work/serial-$how.txt" || status=$?
    echo "make-stick test: boot from $disk$([ "$how" = "$disk" ] || [ "$how" = protected ] ||
                                             echo ", $how vortane.cfg"):" \
      "QEMU exit $status after $((SECONDS - t)) s"
    [ "$status" -eq 0 ] || failed=1
    if [ "$how" = edited ]; then
      check "$work/serial-$how.txt" "reboot: Restarting system"
    else
      check "$work/serial-$how.txt" "reboot: Power down"
    fi
    if grep -q "can't load" "$work/serial-$how.txt"; then
      echo "make-stick test: a module did not load (boot from $how)" >&2; failed=1
    fi
  done
  check "$work/serial-protected.txt" "The stick is write-protected: this boot's log is not kept."
  check "$work/serial-protected.txt" "Not understood: nothing is run."
  log=$work/test-vortane.log
  mtype -i "$m" ::/vortane.log > "$log" 2>/dev/null || : > "$log"
  [ "$(grep -c '^=== VORTANE update stick' "$log")" -eq 4 ] ||
    { echo "make-stick test: the log does not hold the four boots" >&2; failed=1; }
  # The first two boots: what the stick found, then u bios refused.
  sed -n '/^=== /{x;s/^/x/;x};x;/^x\{1,2\}$/{x;p;x};x' "$log" > "$work/test-default.log"
  check "$work/test-default.log" "Stick: /dev/sda1 on an IDE disk or CF card (FAT, serial"
  check "$work/test-default.log" "Stick: /dev/sda1 on a USB disk (FAT, serial"
  check_line "$work/test-default.log" "> vortane i bios"
  check_line "$work/test-default.log" "> vortane i bios 0020#0.bio"
  check_line "$work/test-default.log" "> vortane i logo tk3vga.rom"
  check_line "$work/test-default.log" "ERROR: This PC type is not supported"
  if [ "$(grep -A3 -x '> vortane u bios' "$work/test-default.log" | grep -cx '\[exit 3\]')" -ne 2 ]; then
    echo "make-stick test: u bios did not end with exit 3 on both boots" >&2; failed=1
  fi
  if [ "$(grep -cxF -- '--- Stopped: vortane u bios ended with exit 3; the runs after it were left out.' \
          "$work/test-default.log")" -ne 2 ] || grep -q '^> vortane u logo' "$work/test-default.log"; then
    echo "make-stick test: u bios did not stop the runs" >&2; failed=1
  fi
  # The third: the edited file's runs.
  sed -n '/^=== /{x;s/^/x/;x};x;/^xxx$/{x;p;x};x' "$log" > "$work/test-edited.log"
  check "$work/test-edited.log" "Stick: /dev/sda1 on a USB disk (FAT, serial"
  if ! diff <(sed -n '/^--- The runs of vortane.cfg$/,$p' "$work/test-edited.log" | grep -E '^(>|\[exit|---)') - <<'END'
--- The runs of vortane.cfg
> vortane -?
[exit 0]
> vortane u logo: left out, no boot logo file on the stick
> vortane I BIOS
[exit 3]
--- Stopped: vortane I BIOS ended with exit 3; the runs after it were left out.
END
  then
    echo "make-stick test: the edited vortane.cfg was not followed (above: what the log holds)" >&2; failed=1
  fi
  # The fourth: nothing run.
  sed -n '/^=== /{x;s/^/x/;x};x;/^xxxx$/{x;p;x};x' "$log" > "$work/test-mistyped.log"
  if ! diff <(sed -n '/^--- The runs of vortane.cfg$/,$p' "$work/test-mistyped.log") - <<'END'
--- The runs of vortane.cfg
vortane.cfg line 3: vortne u bios
Not understood: nothing is run. A run begins with "vortane"; settings are then=, pause=, word=.
END
  then
    echo "make-stick test: a mistyped vortane.cfg did not stop the runs (above: what the log holds)" >&2; failed=1
  fi
  if [ "$failed" -ne 0 ]; then
    for how in ide usb edited mistyped protected; do
      echo "--- serial console ($how), the end:" >&2; tail -15 "$work/serial-$how.txt" >&2
    done
    echo "--- vortane.log:" >&2; cat "$log" >&2
    die "the stick test failed"
  fi
  echo "make-stick test: passed in $((SECONDS - t0)) s (the log of the four boots: $log)"
}

build
[ "$test" -eq 0 ] || run_test
