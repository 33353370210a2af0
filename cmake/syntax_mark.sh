#!/bin/sh
# Runs a syntax-only compile and, when it passes, leaves the object file it
# names as an empty mark: the unit is then checked again only when a file it
# reads or its command changes. A unit that fails leaves none.
out=
prev=
for arg; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
"$@" || exit
[ -z "$out" ] || : >"$out"
