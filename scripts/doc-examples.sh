#!/usr/bin/env bash
# Runs the examples of the README and the manual pages as they are written, each in a fresh
# scratch directory, and fails when one of them exits with anything but 0: the README's
# service-mode examples on the sample firmware, vortane(1)'s image-file examples there too and
# its device-mode examples on the simulated panel, and the command blocks of vortane-sim(1) and
# sample-firmware-gen(1).
#
#   bash scripts/doc-examples.sh BUILD-DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(realpath "${1:?usage: doc-examples.sh BUILD-DIR}")
export PATH="$build:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# run <directory> <command line>: one example, keys from /dev/null.
run() {
  local status=0
  (cd "$1" && eval "$2") </dev/null >"$work/out.txt" 2>&1 || status=$?
  if ((status != 0)); then
    echo "FAILED (exit $status): $2" >&2
    sed 's/^/    /' "$work/out.txt" >&2
    failed=1
  else
    echo "ok: ${2%%$'\n'*}"
  fi
}

# The README: the indented block after "These run in this order", comments dropped; build/ is
# the build directory, and QUETZAL stands for the build's service word.
word=$(sed -n 's/^VORTANE_SERVICE_WORD:STRING=//p' "$build/CMakeCache.txt")
mkdir "$work/readme" && ln -s "$build" "$work/readme/build"
dir=$work/readme
while IFS= read -r line; do
  command=$(sed -e 's/^    //' -e 's/  *# .*$//' -e "s/ QUETZAL / $word /" <<<"$line")
  if [[ $command == "cd "* ]] || [[ $command == *"&& cd "* ]]; then
    run "$dir" "${command%%&& cd *}"
    dir=$dir/${command##*cd }
  else
    run "$dir" "$command"
  fi
done < <(sed -n '/These run in this order/,/^In image-file mode/p' README.md | sed -n '/^    /p')

# vortane(1): the image-file examples in a directory of sample firmware; the device-mode ones
# there too, on a simulated panel whose flash is that sample firmware.
page=$build/man/vortane.1
mkdir "$work/image"
sample-firmware-gen "$work/image" >/dev/null
cp -r "$work/image" "$work/panel"
vortane() { vortane-sim --flash=flash.bin -- "$@"; }
export -f vortane
while IFS= read -r command; do
  if [[ $command == *" -i="* ]]; then
    run "$work/image" "command $command"
  else
    run "$work/panel" "$command"
  fi
done < <(sed -n '/^\.Sh EXAMPLES/,/^\.Sh /s/^\.It Li //p' "$page")
unset -f vortane

# vortane-sim(1) and sample-firmware-gen(1): the literal blocks of the EXAMPLES one after the
# other, as one shell session in a directory of its own, stopping at the first failure.
for page in vortane-sim sample-firmware-gen; do
  mkdir "$work/$page"
  run "$work/$page" "set -ex; $(awk '/^\.Sh EXAMPLES/ { on = 1 } on && /^\.Ed/ { inside = 0 }
                                    on && inside { print } on && /^\.Bd -literal/ { inside = 1 }' \
                                "$build/man/$page.1")"
done

exit "$failed"
