#!/usr/bin/env bash
# The batch check on a package whose files compile as one batch but not in
# a batch that a shift makes (cmake/batch_check_fixture): b.cpp and d.cpp
# clash only without a.cpp ahead of them, with c.cpp between them. The
# check must fail there, name the two places and the batch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "batch_check_test: $*" >&2
  [ -f "$work/out" ] && cat "$work/out" >&2
  exit 1
}

cmake -S "$root/cmake/batch_check_fixture" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target fixture_batch_check >"$work/whole.log" 2>&1 ||
  { cat "$work/whole.log" >&2; fail "the fixture should compile as one batch"; }

if BUILD=$work/build "$root/scripts/batch-check" >"$work/out" 2>&1; then
  fail "passed a package with a batch that does not compile"
fi
grep -q "package/d.cpp:5: ambiguating new declaration of 'fixture::Partial<int> fixture::services::Sizes()'" "$work/out" ||
  fail "does not name the definition at fault"
grep -q "package/teams.h:8: old declaration 'fixture::services::{anonymous}::Partial<int>" "$work/out" ||
  fail "does not name the declaration that b.cpp's Partial changed"
grep -qx "  package: b.cpp c.cpp d.cpp" "$work/out" || fail "does not name the batch that fails"
[ "$(grep -c '^  package: ' "$work/out")" = 1 ] || fail "names a batch that compiles"
# What passed is not compiled again; what failed is.
if BUILD=$work/build "$root/scripts/batch-check" >"$work/out" 2>&1; then
  fail "passed the second time"
fi
grep -q "^ninja: no work to do" "$work/build/batch-check.log" && fail "did not check the failed batch again"
[ "$(grep -c 'Building CXX' "$work/build/batch-check.log")" = 1 ] || fail "checked again what passed"
