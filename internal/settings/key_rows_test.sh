#!/usr/bin/env bash
# The key tables hold every row to the member its type names while they
# compile: keys.h as it stands compiles, and a copy of it with one row whose
# type and member disagree must stop the build at the tables' own check.
# Usage: key_rows_test.sh COMPILER SOURCE_DIR
set -euo pipefail
compiler=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/internal/settings"
printf '#include "internal/settings/keys.h"\n' >"$work/unit.cpp"

# Compiles the unit against keys.h of dir, the rest of the tree behind it.
compiles() {
  "$compiler" -std=c++23 -fsyntax-only -I"$1" -I"$src" "$work/unit.cpp" >"$work/out" 2>&1
}
fail() {
  echo "key_rows_test: $*" >&2
  cat "$work/out" >&2
  exit 1
}

compiles "$src" || fail "keys.h does not compile as it stands"

# Each plant: what it changes in one row, as a sed expression.
plants=(
  's|{.name = "pager",|{.name = "pager", .type = KeyType::Bool,|'
  's|{.name = "extension_hosts", .type = KeyType::TextList,|{.name = "extension_hosts", .type = KeyType::Text,|'
  's|{.name = "ssh_agent", .type = KeyType::Bool, .flag = \&Account::SSHAgent,|{.name = "ssh_agent", .type = KeyType::Bool, .text = \&Account::SSHKey, .flag = \&Account::SSHAgent,|'
)
for plant in "${plants[@]}"; do
  sed "$plant" "$src/internal/settings/keys.h" >"$work/internal/settings/keys.h"
  cmp -s "$src/internal/settings/keys.h" "$work/internal/settings/keys.h" && fail "the plant $plant changed nothing"
  compiles "$work" && fail "a row planted with $plant compiled"
  grep -q "sets a member its type does not name" "$work/out" || fail "the plant $plant failed for another reason"
done
echo "key_rows_test: every planted row stopped the build"
