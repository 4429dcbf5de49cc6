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

# debian_i386_module_deps DIR NAME...: the modules NAME... and every module they depend on, as
# paths under DIR/root, each once, every module after those it needs (the order for insmod).
# Debian's package leaves modules.dep to depmod at install time, so the dependencies come from
# each module's own "depends=" and "softdep=pre:" fields, which depmod reads too. Module names
# match file names with '-' and '_' alike. A module built into the kernel (modules.builtin) is
# left out; one that is neither is an error.
debian_i386_module_deps() {
  local dir=$1; shift
  local kdir="$dir/root/lib/modules/$DEBIAN_I386_KVER" path base
  local -A files=() builtin=() visited=()
  while IFS= read -r path; do
    base=${path##*/}; base=${base%%.ko*}; files[${base//-/_}]=$path
  done < <(find "$kdir" -name '*.ko*')
  if [ -f "$kdir/modules.builtin" ]; then
    while IFS= read -r path; do
      base=${path##*/}; base=${base%%.ko*}; builtin[${base//-/_}]=1
    done < "$kdir/modules.builtin"
  fi
  local name
  for name in "$@"; do
    debian_i386_module_visit "$name" || return 1
  done
}

# One module of debian_i386_module_deps (its tables in scope): its dependencies, then itself.
debian_i386_module_visit() {
  local name=${1//-/_}
  [ -n "${visited[$name]:-}" ] && return 0
  visited[$name]=1
  local file=${files[$name]:-}
  if [ -z "$file" ]; then
    [ -n "${builtin[$name]:-}" ] && return 0
    echo "debian-i386: no module $1 in kernel $DEBIAN_I386_KVER" >&2
    return 1
  fi
  local info deps dep
  info=$(tr '\0' '\n' < "$file" | grep -a -E '^(depends|softdep)=')
  deps=$(sed -n 's/^depends=//p' <<<"$info" | head -1)
  for dep in ${deps//,/ }; do
    debian_i386_module_visit "$dep" || return 1
  done
  # "softdep=pre: A B post: C": A and B go first where they are modules (not crypto aliases).
  for dep in $(sed -n 's/^softdep=.*pre: *\([^:]*\).*/\1/p' <<<"$info" | sed 's/ *post$//'); do
    [ -n "${files[${dep//-/_}]:-}" ] && { debian_i386_module_visit "$dep" || return 1; }
  done
  echo "$file"
}
