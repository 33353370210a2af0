#!/usr/bin/env bash
# scripts/libjq against an archive planted here, serving a newer Debian
# revision of jq whose own patch changes the lines ours changes: the script
# names that revision and the hunk, and still builds, from the copy of the
# revision known to fit that an earlier build kept (the planted archive
# lacks it). Then a copy of the script whose sums file holds a wrong
# checksum of the upstream tarball fails, naming both sums. It reads the
# upstream tarball and the known revision that a configure kept (exit 77,
# skipped, without them or without the archive that libonig comes from).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
root=${VN_DEPS_DIR:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/vn-deps}
read -r _ _ upstream sum < <(grep '^source jq ' "$src/scripts/libjq.sums")
read -r _ _ known < <(grep '^known jq ' "$src/scripts/libjq.sums")
orig=$root/sources/jq_$upstream.orig.tar.gz
for f in "$orig" "$root/sources/jq_$known.dsc"; do
  [ -f "$f" ] || {
    echo "no $(basename "$f") in $root/sources: configure a build first"
    exit 77
  }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {
  if ! grep -qF -- "$2" <<<"$3"; then
    echo "libjq_test: $1 did not say: $2"
    failed=1
  fi
}

# The planted source package: the upstream tarball and a debian/ of one
# patch, which rewrites the opening lines of the function ours replaces.
revision=$upstream-6+deb13u99
pkg=$work/pkg
mkdir -p "$pkg"
cp "$orig" "$pkg/"
tree=$pkg/jq-$upstream
mkdir -p "$tree"
tar -xf "$orig" -C "$tree" --strip-components=1
mkdir -p "$tree/debian/source" "$tree/debian/patches"
echo '3.0 (quilt)' >"$tree/debian/source/format"
cat >"$tree/debian/control" <<EOF
Source: jq
Maintainer: Nobody <nobody@example.com>
Standards-Version: 4.6.2

Package: jq
Architecture: any
Description: planted
 A revision planted by a test.
EOF
cat >"$tree/debian/changelog" <<EOF
jq ($revision) unstable; urgency=medium

  * Planted.

 -- Nobody <nobody@example.com>  Tue, 29 Dec 2026 00:00:00 +0000
EOF
echo planted.patch >"$tree/debian/patches/series"
cp -a "$tree" "$work/changed"
sed -i 's/^  block builtins;$/  block builtins = gen_noop();/' "$work/changed/src/builtin.c"
(cd "$work" && diff -u "pkg/jq-$upstream/src/builtin.c" "changed/src/builtin.c" |
  sed -e "s|^--- pkg/jq-$upstream/|--- a/|" -e "s|^+++ changed/|+++ b/|") >"$tree/debian/patches/planted.patch" || true
grep -q 'gen_noop();' "$tree/debian/patches/planted.patch" || {
  echo "libjq_test: the planted patch changes nothing; has src/builtin.c moved?"
  exit 1
}
(cd "$pkg" && dpkg-source -q -b "jq-$upstream" >/dev/null 2>&1)
archive=$work/archive
mkdir -p "$archive/dists/planted/main/source"
mv "$pkg"/jq_*.dsc "$pkg"/jq_*.debian.tar.* "$pkg"/jq_*.orig.tar.* "$archive/"
(cd "$archive" && dpkg-scansources . /dev/null 2>/dev/null) >"$archive/dists/planted/main/source/Sources"
sources=$archive/dists/planted/main/source/Sources
cat >"$archive/dists/planted/Release" <<EOF
Suite: planted
Codename: planted
Components: main
SHA256:
 $(sha256sum "$sources" | cut -d' ' -f1) $(stat -c %s "$sources") main/source/Sources
EOF

# The cache of the runs below, holding what an earlier build kept.
mkdir -p "$work/deps/sources"
cp "$orig" "$root/sources/jq_$known.dsc" "$root/sources"/jq_"$known".debian.tar.* "$work/deps/sources/"

# ARGS...: runs a copy of scripts/ with its own cache; sets out and status.
run() {
  status=0
  out=$(VN_DEPS_DIR=$work/deps VN_JQ_ARCHIVES="file:$archive planted" "$@" 2>&1) || status=$?
  if grep -q 'cannot fetch the source package libonig' <<<"$out"; then
    echo "the archive of libonig cannot be reached: $out"
    exit 77
  fi
}

run "$src/scripts/libjq"
echo "$out"
[ "$status" -eq 0 ] || {
  echo "libjq_test: the planted revision did not build:"
  echo "$out"
  failed=1
}
check "the planted revision" "libjq: jq $revision: libjq-builtins-on-use.patch does not fit:" "$out"
check "the planted revision" "Hunk #1 FAILED" "$out"
check "the planted revision" "jq $known is no longer served; building the copy an earlier build kept" "$out"
check "the planted revision" "building jq $known, the last revision known to fit, instead of $revision" "$out"
built=$(tail -n 1 <<<"$out")
[ "$(head -n 1 "$built/VERSION" 2>/dev/null)" = "jq $known" ] || {
  echo "libjq_test: $built/VERSION does not name the known revision"
  failed=1
}

mkdir -p "$work/scripts"
cp "$src"/scripts/libjq "$src"/scripts/libjq.sums "$src"/scripts/libjq-*.patch "$src"/scripts/libjq-math.c "$work/scripts/"
wrong=0000000000000000000000000000000000000000000000000000000000000000
sed -i "s/^source jq $upstream $sum$/source jq $upstream $wrong/" "$work/scripts/libjq.sums"
run "$work/scripts/libjq"
[ "$status" -ne 0 ] || {
  echo "libjq_test: a wrong checksum did not fail"
  failed=1
}
check "a wrong checksum" "jq_$upstream.orig.tar.gz has SHA-256 $sum, but $work/scripts/libjq.sums expects $wrong" "$out"
[ "$failed" -eq 0 ] && echo "libjq_test: the planted revision and the wrong checksum both said so"
exit "$failed"
