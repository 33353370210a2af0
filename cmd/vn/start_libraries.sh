#!/bin/sh
# A start loads no shared library but the C library's: each further one
# joins the global scope, which every symbol lookup of the libraries loaded
# later (libcurl and the dozens below it) searches first. The maths library
# there cost each request some 440,000 instructions.
vn=$1
command -v readelf >/dev/null || {
  echo 'readelf is not installed'
  exit 77
}
needed=$(readelf -d "$vn" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || {
  echo "readelf names no library that $vn needs" >&2
  exit 1
}
extra=$(printf '%s\n' "$needed" | grep -v -e '^libc\.so\.' -e '^ld-linux' || true)
[ -z "$extra" ] || {
  echo "vn needs more than the C library at start:" $extra >&2
  exit 1
}
echo "vn needs" $needed
