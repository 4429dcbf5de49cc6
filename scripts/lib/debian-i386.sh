# Fetches Debian's i386 packages for the virtual-machine check and the update stick, without
# touching the host's dpkg: apt runs on a private state directory with i386 as its only
# architecture, downloads the packages and dpkg-deb unpacks them into one tree.
#
# Source it, then:
#   debian_i386_fetch DIR PKG...   downloads PKG... (and linux-image-686's versioned kernel when
#                                  PKG is "kernel") into DIR/debs and unpacks them into DIR/root;
#                                  sets DEBIAN_I386_KVER to the kernel's version.
#   debian_i386_module DIR NAME    prints the path of module NAME.ko under DIR/root (empty if none)
# Downloads are kept in DIR/debs, so a second call with the same DIR fetches nothing new.

debian_i386_apt() {
  local dir=$1; shift
  apt-get -q -o APT::Architecture=i386 -o APT::Architectures::=i386 \
    -o Dir::State="$dir/state" -o Dir::State::status="$dir/state/status" \
    -o Dir::Cache="$dir/cache" -o Debug::NoLocking=1 "$@"
}

debian_i386_fetch() {
  local dir=$1; shift
  mkdir -p "$dir/state/lists/partial" "$dir/cache/archives/partial" "$dir/debs" "$dir/root"
  [ -f "$dir/state/status" ] || : > "$dir/state/status"
  if [ ! -f "$dir/state/.updated" ]; then
    debian_i386_apt "$dir" update >"$dir/apt-update.log" 2>&1 ||
      { cat "$dir/apt-update.log" >&2; return 1; }
    : > "$dir/state/.updated"
  fi
  local pkgs=() p
  for p in "$@"; do
    if [ "$p" = kernel ]; then
      p=$(apt-cache -o APT::Architecture=i386 -o APT::Architectures::=i386 \
            -o Dir::State="$dir/state" -o Dir::State::status="$dir/state/status" \
            -o Dir::Cache="$dir/cache" depends linux-image-686 |
          sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-686\)$/\1/p' | head -1)
      [ -n "$p" ] || { echo "debian-i386: no versioned kernel behind linux-image-686" >&2; return 1; }
    fi
    pkgs+=("$p:i386")
  done
  (cd "$dir/debs" && debian_i386_apt "$dir" download "${pkgs[@]}" >"$dir/apt-download.log" 2>&1) ||
    { cat "$dir/apt-download.log" >&2; return 1; }
  local deb
  for deb in "$dir"/debs/*.deb; do
    [ -f "$dir/root/.unpacked-$(basename "$deb")" ] && continue
    dpkg-deb -x "$deb" "$dir/root"
    : > "$dir/root/.unpacked-$(basename "$deb")"
  done
  DEBIAN_I386_KVER=$(ls "$dir/root/lib/modules" 2>/dev/null | sort -V | tail -1)
  export DEBIAN_I386_KVER
}

debian_i386_module() {
  find "$1/root/lib/modules/$DEBIAN_I386_KVER" -name "$2.ko*" 2>/dev/null | head -1
}
