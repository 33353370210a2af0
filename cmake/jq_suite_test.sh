#!/usr/bin/env bash
# jq's own test suite on the library vn links, our patches in it: every
# tests/*.test of the source package that scripts/libjq built (the manual's
# examples are man.test and manonig.test), run as jq's own drivers run
# them, by the jq program scripts/libjq linked against that very archive.
#
# The library is built without decNumber (numbers are doubles, as vn's
# output treats them), so the cases below, which test that decNumber keeps
# a literal's digits, cannot pass and are left out by their program text.
# Each must still be in the suite: a new revision that drops or rewrites
# one fails here until the list follows it.
set -euo pipefail
jq_dir=${1:?usage: jq_suite_test.sh JQ_DIR}
suite=$jq_dir/suite
[ -x "$suite/jq" ] && [ -d "$suite/tests" ] || {
  echo "jq_suite_test: $jq_dir holds no suite; configure the build again to rebuild it (scripts/libjq)" >&2
  exit 1
}
without_decnum='jq.test	9E999999999, 9999999999E999999990, 1E-999999999, 0.000000001E-999999990
jq.test	.[0] | tostring
jq.test	.x | tojson
jq.test	13911860366432393 == 13911860366432392
man.test	[., tojson]
man.test	map([., . == 1]) | tojson
man.test	. as $big | [$big, $big + 1] | map(. > 10000000000000000000000000000000)'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
files=0
for test in "$suite"/tests/*.test; do
  name=$(basename "$test")
  files=$((files + 1))
  # The cases are separated by blank lines; a case's program is its first
  # line that is no comment, after "%%FAIL" where the case must fail.
  awk -v name="$name" -v left="$work/left" -v list="$without_decnum" '
    BEGIN {
      RS = ""; ORS = "\n\n"
      n = split(list, rows, "\n")
      for (i = 1; i <= n; i++) {
        split(rows[i], f, "\t")
        if (f[1] == name) drop[f[2]] = 1
      }
    }
    {
      k = split($0, lines, "\n"); program = ""
      for (i = 1; i <= k; i++) {
        if (lines[i] ~ /^#/ || lines[i] ~ /^%%FAIL/) continue
        program = lines[i]; break
      }
      if (program in drop) { found[program] = 1; next }
      print
    }
    END { for (p in drop) if (!(p in found)) print p > left }
  ' "$test" >"$work/$name"
  if [ -s "$work/left" ]; then
    echo "jq_suite_test: $name no longer has the case:" >&2
    cat "$work/left" >&2
    rm -f "$work/left"
    failed=1
  fi
  # mantest sets PAGER: an example reads it from the environment.
  if ! (cd "$suite/tests" && env PAGER=less "$suite/jq" -L "$suite/tests/modules" --run-tests "$work/$name") \
    >"$work/$name.out" 2>&1; then
    grep -E '^\*\*\*|Assertion|passed' "$work/$name.out" | sed "s|^|$name: |" >&2 || tail -n 5 "$work/$name.out" >&2
    failed=1
  fi
  grep -E '^[0-9]+ of [0-9]+ tests passed' "$work/$name.out" | sed "s|^|$name: |"
done
[ "$files" -gt 0 ] || {
  echo "jq_suite_test: no tests/*.test in $suite" >&2
  exit 1
}
exit "$failed"
