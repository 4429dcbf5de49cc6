#!/usr/bin/env bash
# Builds the Debian package from a configured build directory (default: build), unpacks it
# into a scratch root and runs what it installed: vortane '-?' must exit with 0 and print the
# version line first, the manual pages must format, and the bash completion must complete.
#
#   bash scripts/package-check.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" --target vortane vortane-sim sample-firmware-gen >/dev/null
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
package=$(ls -t "$build"/vortane_*.deb | head -n 1)
echo "Package: $package"
dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Architecture\|Maintainer\|Depends\):/&/p'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
fail() { echo "package-check: $*" >&2; exit 1; }

for file in bin/vortane bin/vortane-sim bin/sample-firmware-gen share/man/man1/vortane.1 \
    share/man/man1/vortane-sim.1 share/man/man1/sample-firmware-gen.1 \
    share/bash-completion/completions/vortane share/doc/vortane/README.md; do
  [[ -f $root/usr/$file ]] || fail "the package lacks /usr/$file"
done

set +e
"$root/usr/bin/vortane" '-?' >"$root/help.txt" 2>&1
status=$?
set -e
[[ $status -eq 0 ]] || fail "vortane '-?' exited with $status"
first=$(head -n 1 "$root/help.txt")
[[ $first == "Version: 3.01  (c) Holmgrenn + Vestal Anlagen-Regeltechnik" ]] || fail "vortane '-?' began with '$first'"
echo "vortane '-?': exit 0, $first"

for page in vortane vortane-sim sample-firmware-gen; do
  MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1" >"$root/$page.txt" 2>"$root/$page.err" ||
    fail "man -l $page.1 failed: $(cat "$root/$page.err")"
  [[ ! -s $root/$page.err ]] || fail "man -l $page.1 warned: $(cat "$root/$page.err")"
  grep -q '^NAME' "$root/$page.txt" || fail "man -l $page.1 shows no NAME section"
  echo "man -l $page.1: $(wc -l <"$root/$page.txt") lines"
done

# The completion, as bash-completion loads it, on a line typed up to the cursor.
completes() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$1"; shift
           COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           read -ra COMP_WORDS <<<"$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
           COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           _vortane vortane "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
           echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/vortane" "$@"
}
[[ $(completes "vortane ") == "info dump erase verify save update" ]] || fail "no actions completed"
[[ $(completes "vortane u ") == "bios logo qx" ]] || fail "no data types completed"
echo "bash completion: actions and data types"
