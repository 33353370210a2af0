#!/bin/sh
# The executable defines no function of the maths library: the jq
# library's calls of them go to its own stubs under names of their own, so
# that a maths call in vn's own code reaches the maths library itself
# rather than a stub that binds it on first use.
vn=$1
command -v nm >/dev/null || {
  echo 'nm is not installed'
  exit 77
}
libm=$(${CC:-cc} -print-file-name=libm.so.6)
[ -f "$libm" ] || {
  echo 'the maths library is not found'
  exit 77
}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
nm -D --defined-only "$libm" | awk '$2 ~ /^[TWi]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u >"$tmp/libm"
[ -s "$tmp/libm" ] || {
  echo "nm lists no function of $libm" >&2
  exit 1
}
nm --defined-only "$vn" | awk '$2 ~ /^[TWi]$/ { print $3 }' | sort -u >"$tmp/vn"
both=$(comm -12 "$tmp/vn" "$tmp/libm")
[ -z "$both" ] || {
  echo "$vn defines functions of the maths library:" $both >&2
  exit 1
}
echo "$vn defines no function of $libm"
