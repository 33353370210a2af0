#!/bin/sh
# A simple --jq program pays for the few builtins it binds, not for all of
# them: compiling `.il` adds some 6 million instructions to a start, where
# an engine that links every builtin at each compile adds over 150 million.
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
    awk '/refs:/ {gsub(",", "", $4); print $4}'
}
[ "$("$vn" alias list --jq .il </dev/null)" = null ] || {
  echo "vn alias list --jq .il did not print null" >&2
  exit 1
}
plain=$(count alias list)
filtered=$(count alias list --jq .il)
extra=$((filtered - plain))
echo "vn alias list: $plain instructions; with --jq .il: $filtered (+$extra)"
[ "$extra" -le 12000000 ] || {
  echo "compiling .il costs $extra instructions (at most 12000000)" >&2
  exit 1
}
