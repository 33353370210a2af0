#!/usr/bin/env bash
# Two clones of this tree (its files as they stand), built one after the
# other from one empty compiler cache: the second must be served the first's
# objects, and its debug information must name only itself. No byte of its
# objects, their .dwo files or the linked test executable names the first
# clone; each unit's compilation directory and file names lead to the second
# clone's own files, and so does gdb's "info source" there. With ON as its
# argument (the build's VN_PRECOMPILE_HEADERS), both clones precompile the
# common headers of every target, the small ones too. Skipped (77) without
# ccache.
set -euo pipefail
precompiled=${1:-OFF}
src=$(cd "$(dirname "$0")/.." && pwd)
command -v ccache >/dev/null || {
  echo "no ccache"
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR=$work/ccache
unset CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_HASHDIR CCACHE_DISABLE CCACHE_RECACHE CCACHE_READONLY
target=vn_clierr_test
exe=build/internal/clierr/$target
fail() {
  echo "debug_paths_test: $*" >&2
  exit 1
}

build() {
  local clone=$work/$1
  mkdir -p "$clone"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$src" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$clone"
  cmake -S "$clone" -B "$clone/build" -G Ninja -DVN_BUILD_BENCH=OFF -DVN_COMPILE_JOBS=2 \
    -DVN_PRECOMPILE_HEADERS="$precompiled" -DVN_PRECOMPILE_MIN_SOURCES=1 \
    >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; fail "$1 does not configure"; }
  cmake --build "$clone/build" --target "$target" >>"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log" >&2; fail "$1 does not build"; }
}

build one
ccache -z >/dev/null
build two
stats=$(ccache --print-stats)
stat() { awk -v k="$1" '$1 == k { print $2 }' <<<"$stats"; }
hits=$(($(stat direct_cache_hit) + $(stat preprocessed_cache_hit)))
[ "$(stat cache_miss)" = 0 ] && [ "$hits" -gt 0 ] ||
  fail "the second clone was not served from the cache: $hits hits, $(stat cache_miss) misses"

two=$work/two
if [ "$precompiled" = ON ] && [ -z "$(find "$two/build" -name '*.gch' -print -quit)" ]; then
  fail "the second clone precompiled no header"
fi
named=$(grep -rlaF "$work/one" "$two/build" || true)
[ -z "$named" ] || fail "the second clone's build names the first in: $named"

# From the clone's root, as a debugger run there resolves them.
cd "$two"
# FILE ATTRIBUTE: the values of the first ATTRIBUTE of each unit in FILE.
attr() { readelf --debug-dump=info "$1" 2>/dev/null | sed -n "s/^ *<[0-9a-f]*> *$2 *:.*: //p; s/^ *<[0-9a-f]*> *$2 *: \([^(].*\)/\1/p"; }
objects=0
while IFS= read -r -d '' o; do
  dwo=${o%.o}.dwo
  [ -f "$dwo" ] || continue
  objects=$((objects + 1))
  dir=$(attr "$o" DW_AT_comp_dir | sed -n 1p)
  name=$(attr "$o" DW_AT_GNU_dwo_name | sed -n 1p)
  case $dir in /*) fail "$o names an absolute compilation directory $dir" ;; esac
  [ -f "$dir/$name" ] || fail "$o names its debug information $dir/$name, which is not in this clone"
  unit=$(attr "$dwo" DW_AT_name | sed -n 1p)
  [ -f "$dir/$unit" ] || fail "$dwo names its source $dir/$unit, which is not in this clone"
done < <(find build -name '*.o' -print0)
[ "$objects" -gt 0 ] || fail "found no object with its .dwo file"

if command -v gdb >/dev/null; then
  for where in "$two" "$two/build"; do
    said=$(cd "$where" && gdb -nx -batch -ex 'list clierr.cpp:1' -ex 'info source' "$two/$exe" 2>&1)
    grep -qxF "Located in $two/internal/clierr/clierr.cpp" <<<"$said" ||
      fail "gdb run in $where does not read this clone's clierr.cpp: $said"
  done
fi
echo "debug_paths_test: $objects objects served from the cache name only their own clone"
