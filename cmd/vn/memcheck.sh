#!/bin/sh
# Runs a few commands of the built executable under valgrind's memcheck,
# with the suppressions of scripts/memcheck.supp (what RE2 does on purpose):
# each must finish without a memcheck error (exit 99), and the offline ones
# with 0. Exits 77 (skipped) where valgrind is not installed.
vn=$1
suppressions=$(cd "$(dirname "$0")/../.." && pwd)/scripts/memcheck.supp
command -v valgrind >/dev/null || { echo 'valgrind is not installed'; exit 77; }
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" VORNA_CLI_CONFIG_DIR="$home/config"
export VORNA_CLI_NO_UPDATE_NOTIFIER=1 VORNA_CLI_PAGER=cat NO_COLOR=1
unset VORNA_TOKEN VORNA_INSTANCE_URL

failed=0
# check EXPECTED ARGS...: EXPECTED is the exit status, or "any" for a
# command that fails on purpose.
check() {
  expected=$1
  shift
  valgrind --tool=memcheck --error-exitcode=99 --track-fds=no --suppressions="$suppressions" -q "$vn" "$@" \
    >/dev/null 2>"$home/err"
  status=$?
  if [ "$status" -eq 99 ] || { [ "$expected" != any ] && [ "$status" -ne "$expected" ]; }; then
    echo "vn $*: exit $status"
    cat "$home/err"
    failed=1
  else
    echo "vn $*: clean"
  fi
}

check 0 version
check 0 help
check 0 help pr create
check 0 schema repo view
check 0 config list
# A pattern compiled and run (RE2).
check 0 config list --template '{{regexMatch "(a|b)+c*[0-9]" "xaab9"}}'
# Settings, the transport and an error report, against a port where
# nothing listens.
VORNA_INSTANCE_URL=http://127.0.0.1:9 VORNA_TOKEN=t check any issue list -R a/b
exit $failed
