#!/usr/bin/env bash
# The bash completions of vortane, vortane-sim and sample-firmware-gen, as bash-completion runs
# them: each case types a line up to the cursor (words split as bash splits them, "=" a word of
# its own) and compares the replies, with the shell's default globbing, with nullglob and with
# failglob, in a directory holding files named like options ("-z", "-ab") and, for the options,
# in an empty one too.
#
#   bash tests/completion/completion_test.sh COMPLETIONS-DIR SERVICE-WORD
set -uo pipefail
completions=$(realpath "${1:?usage: completion_test.sh COMPLETIONS-DIR SERVICE-WORD}")
word=${2:?usage: completion_test.sh COMPLETIONS-DIR SERVICE-WORD}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/bash-completion/completions" "$work/dir/images" "$work/empty"
cp "$completions"/* "$work/share/bash-completion/completions/"
touch "$work/dir/-z" "$work/dir/-ab" "$work/dir/flash.bin" "$work/dir/fw.rom"
failed=0

# replies <shell option or "-"> <line>: the replies, space-separated, for the line typed so far
# in the directory $place.
replies() {
  (cd "$work/$place" && XDG_DATA_DIRS=$work/share bash -c '
    source /usr/share/bash-completion/bash_completion
    compopt() { :; }  # outside a completion bash refuses it
    [[ $1 == - ]] || shopt -s "$1"
    COMP_LINE=$2 COMP_POINT=${#2}
    spaced=${COMP_LINE//=/ = }
    read -ra COMP_WORDS <<<"$spaced"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    __load_completion "${COMP_WORDS[0]}" || exit 1
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "${COMPREPLY[*]}"' _ "$@")
}

check() {
  local option=$1 line=$2 expected=$3 got
  got=$(replies "$option" "$line")
  if [[ $got != "$expected" ]]; then
    echo "FAILED ($option, in $place): '$line' completes to '$got', not '$expected'" >&2
    failed=1
  fi
}

for place in dir empty; do
  for option in - nullglob failglob; do
    # vortane: "-?" is an option whatever files match it as a pattern.
    check $option "vortane -" "-b -d -r -y -h -? --help --version --backup= --dry-run --no-progress --report="
    check $option "vortane -?" "-?"
    check $option "vortane $word -" "-b -d -r -y -h -? --help --version --backup= --dry-run --no-progress --report= -c -i -i= -l= -o= -s="
    check $option "vortane " "info dump erase verify save update"
    check $option "vortane u " "bios logo qx"
    check $option "vortane u bios --dr" "--dry-run"
    check $option "vortane $word u " "bios logo qx all part"
    check $option "vortane $word -s=" "512k 1M 2M"
    # vortane-sim: its options, their values; after "--" the program's arguments.
    check $option "vortane-sim --ch" "--chip="
    check $option "vortane-sim --chip=sst49lf0" "sst49lf016c sst49lf080a sst49lf004b"
    check $option "vortane-sim --pc-type=" "D F none"
    check $option "vortane-sim --he" "--help"
    check $option "vortane-sim --flash=flash.bin -- " "info dump erase verify save update"
    check $option "vortane-sim --flash=flash.bin -- $word -" "-b -d -r -y -h -? --help --version --backup= --dry-run --no-progress --report= -c -i -i= -l= -o= -s="
    check $option "vortane-sim -- u " "bios logo qx"
    # sample-firmware-gen: its options, their values, and a directory.
    check $option "sample-firmware-gen --" "--pc-type= --chip= --panel= --bios-version= --bios-date= --help --version"
    check $option "sample-firmware-gen --chip=sst49lf08" "sst49lf080a"
    check $option "sample-firmware-gen --pc-type=" "D F"
  done
done
place=dir
for option in - nullglob failglob; do
  check $option "vortane $word -i=fl" "flash.bin"
  check $option "vortane e logo --report=fl" "flash.bin"
  check $option "vortane u bios --backup=f" "flash.bin fw.rom"
  check $option "vortane u bios f" "flash.bin fw.rom"
  check $option "vortane-sim --flash=fl" "flash.bin"
  check $option "sample-firmware-gen im" "images"
done
((failed == 0)) && echo "completion_test: all passed"
exit "$failed"
