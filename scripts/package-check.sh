#!/usr/bin/env bash
# Builds the Debian package from a Release build (BUILD-DIR, default build, when it is one;
# else BUILD-DIR-release, configured here with the same service word), runs lintian on it,
# which must report nothing, unpacks it into a scratch root and runs what it installed:
# vortane '-?' must exit with 0 and print the version line first, vortane-sim and
# sample-firmware-gen must answer --version, the manual pages must format, and the bash
# completions must complete.
#
#   bash scripts/package-check.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" 2>/dev/null; then
  word=$(sed -n 's/^VORTANE_SERVICE_WORD:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  build=$build-release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTANE_TESTS=OFF \
    -DVORTANE_SERVICE_WORD="${word:-QUETZAL}" >/dev/null
fi
cmake --build "$build" --target vortane vortane-sim sample-firmware-gen vortane_compressed_docs >/dev/null
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
package=$(ls -t "$build"/vortane_*.deb | head -n 1)
echo "Package: $package"
dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Architecture\|Maintainer\|Depends\):/&/p'

# lintian, as root here in CI (which it warns about on standard error), must find nothing.
command -v lintian >/dev/null || { echo "package-check: lintian not found (apt-get install lintian)" >&2; exit 1; }
findings=$(lintian --fail-on none "$package" 2>"$build/lintian.err") || {
  echo "package-check: lintian failed:" >&2
  cat "$build/lintian.err" >&2
  exit 1
}
if [[ -n $findings ]]; then
  echo "package-check: lintian reports:" >&2
  echo "$findings" >&2
  exit 1
fi
echo "lintian: no findings"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
fail() { echo "package-check: $*" >&2; exit 1; }

for file in bin/vortane bin/vortane-sim bin/sample-firmware-gen share/man/man1/vortane.1.gz \
    share/man/man1/vortane-sim.1.gz share/man/man1/sample-firmware-gen.1.gz \
    share/bash-completion/completions/vortane share/bash-completion/completions/vortane-sim \
    share/bash-completion/completions/sample-firmware-gen share/doc/vortane/README.md \
    share/doc/vortane/copyright share/doc/vortane/changelog.gz; do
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
for tool in vortane-sim sample-firmware-gen; do
  version=$("$root/usr/bin/$tool" --version) || fail "$tool --version failed"
  [[ $version == "$tool 3.01" ]] || fail "$tool --version printed '$version'"
done
echo "vortane-sim, sample-firmware-gen --version: 3.01"

for page in vortane vortane-sim sample-firmware-gen; do
  MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" >"$root/$page.txt" 2>"$root/$page.err" ||
    fail "man -l $page.1.gz failed: $(cat "$root/$page.err")"
  [[ ! -s $root/$page.err ]] || fail "man -l $page.1.gz warned: $(cat "$root/$page.err")"
  grep -q '^NAME' "$root/$page.txt" || fail "man -l $page.1.gz shows no NAME section"
  echo "man -l $page.1.gz: $(wc -l <"$root/$page.txt") lines"
done

# The completions as installed, with the completion tests.
word=$(sed -n 's/^VORTANE_SERVICE_WORD:STRING=//p' "$build/CMakeCache.txt")
bash tests/completion/completion_test.sh "$root/usr/share/bash-completion/completions" "$word" >/dev/null ||
  fail "the installed bash completions fail their tests"
echo "bash completions: vortane, vortane-sim, sample-firmware-gen"
