#!/usr/bin/env bash
# Runs the examples of the README and the manual pages as they are written, each in a fresh
# scratch directory, and fails when one of them ends with another exit code than the one it is
# documented with: the README's service-mode examples on the sample firmware, vortane(1)'s
# image-file examples there too and its device-mode examples on the simulated panel, and the
# command blocks of vortane-sim(1) and sample-firmware-gen(1).
#
# An example is documented to succeed (exit code 0) unless its text says otherwise: a command
# line of the README or of a command block whose comment says "exit code N", or an example of
# vortane(1) whose description does.
#
#   bash scripts/doc-examples.sh BUILD-DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: doc-examples.sh BUILD-DIR}")
export PATH="$build:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# documented <text>: the exit code the text gives ("exit code N"), or 0.
documented() {
  local code
  code=$(sed -n 's/.*[Ee]xit code \([0-9][0-9]*\).*/\1/p' <<<"$1" | head -n 1)
  echo "${code:-0}"
}

# run <directory> <expected exit code> <command line>: one example, keys from /dev/null.
run() {
  local status=0
  (cd "$1" && eval "$3") </dev/null >"$work/out.txt" 2>&1 || status=$?
  if ((status != $2)); then
    echo "FAILED (exit $status, documented $2): $3" >&2
    sed 's/^/    /' "$work/out.txt" >&2
    failed=1
  else
    echo "ok (exit $status): $3"
  fi
}

# The README: the indented block after "These run in this order", comments dropped; build/ is
# the build directory, and QUETZAL stands for the build's service word.
word=$(sed -n 's/^VORTANE_SERVICE_WORD:STRING=//p' "$build/CMakeCache.txt")
mkdir "$work/readme" && ln -s "$build" "$work/readme/build"
dir=$work/readme
while IFS= read -r line; do
  expected=$(documented "$line")
  command=$(sed -e 's/^    //' -e 's/  *# .*$//' -e "s/ QUETZAL / $word /" <<<"$line")
  if [[ $command == "cd "* ]] || [[ $command == *"&& cd "* ]]; then
    run "$dir" "$expected" "${command%%&& cd *}"
    dir=$dir/${command##*cd }
  else
    run "$dir" "$expected" "$command"
  fi
done < <(sed -n '/These run in this order/,/^In image-file mode/p' README.md | sed -n '/^    /p')

# vortane(1): the image-file examples in a directory of sample firmware; the device-mode ones
# there too, on a simulated panel whose flash is that sample firmware. Each example is an item
# ".It Li COMMAND" whose description runs to the next item.
page=$build/man/vortane.1
mkdir "$work/image"
sample-firmware-gen "$work/image" >/dev/null
cp -r "$work/image" "$work/panel"
vortane() { vortane-sim --flash=flash.bin -- "$@"; }
export -f vortane
while IFS=$'\t' read -r description command; do
  expected=$(documented "$description")
  if [[ $command == *" -i="* ]]; then
    run "$work/image" "$expected" "command $command"
  else
    run "$work/panel" "$expected" "$command"
  fi
done < <(sed -n '/^\.Sh EXAMPLES/,/^\.Sh SEE ALSO/p' "$page" |
         awk '/^\.It Li / { if (command != "") print text "\t" command; command = substr($0, 8); text = ""; next }
              /^\.(It|El|Sh)/ { if (command != "") print text "\t" command; command = ""; next }
              command != "" { text = text " " $0 }')
unset -f vortane

# vortane-sim(1) and sample-firmware-gen(1): the literal blocks of the EXAMPLES one after the
# other, as one shell session in a directory of its own, each line checked for its exit code;
# the session stops at the first line that fails its documented result.
for page in vortane-sim sample-firmware-gen; do
  mkdir "$work/$page"
  session=$work/$page.sh
  while IFS= read -r line; do
    expected=$(documented "$line")
    printf '%s\nstatus=$?; [ $status -eq %s ] || { echo "FAILED (exit $status, documented %s):" %q; exit 1; }\n' \
      "$line" "$expected" "$expected" "$line"
  done < <(awk '/^\.Sh EXAMPLES/ { on = 1 } on && /^\.Ed/ { inside = 0 }
                on && inside { print } on && /^\.Bd -literal/ { inside = 1 }' "$build/man/$page.1") >"$session"
  run "$work/$page" 0 "bash $session"
done

exit "$failed"
