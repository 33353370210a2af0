#!/bin/sh
# A simple --jq program pays for the few builtins it binds, not for all of
# them: compiling `.il`, `.il | length` (a builtin written in C), or a
# program that calls a few of the jq-coded builtins (`map`, `select`,
# `join`, `to_entries`, `add`) adds well under two million instructions to a
# start, where parsing all of the engine's jq-coded builtins at a compile
# adds some 5 million more and linking every builtin at each compile over
# 150 million.
# Counted by callgrind, so the figure does not depend on the machine's speed.
vn=$1
command -v valgrind >/dev/null || {
  echo 'valgrind is not installed'
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VORNA_CLI_CONFIG_DIR="$work/config" HOME="$work/home" VORNA_CLI_NO_UPDATE_NOTIFIER=1
mkdir -p -m 700 "$VORNA_CLI_CONFIG_DIR" "$HOME"
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$vn" "$@" 2>&1 >/dev/null </dev/null |
    awk '/refs:/ {gsub(",", "", $4); n += $4} END {print n}'
}
plain=$(count alias list)
# Each program with what it prints for the empty list of aliases.
check() {
  program=$1 want=$2
  out=$("$vn" alias list --jq "$program" </dev/null)
  [ "$out" = "$want" ] || {
    echo "vn alias list --jq '$program' printed $out" >&2
    exit 1
  }
  filtered=$(count alias list --jq "$program")
  extra=$((filtered - plain))
  echo "vn alias list: $plain instructions; with --jq '$program': $filtered (+$extra)"
  [ "$extra" -le 2000000 ] || {
    echo "compiling '$program' costs $extra instructions (at most 2000000)" >&2
    exit 1
  }
}
check '.il' null
check '.il | length' 0
check 'map(.)' '[]'
check '[.[] | select(. > 1)] | length' 0
check 'map(tostring) | join(",")' ''
check '[.[] | to_entries | length] | add' null
