#!/usr/bin/env bash
# With a stored login (one instance and one account, as `vn auth login
# --with-token` writes it), the version and a help page in both forms read
# config.yml alone: neither hosts.yml, which holds the account records, nor
# the credential store (its files, or a connection to the keyring). Seen in
# the trace of each start's system calls (valgrind's); `vn auth token`,
# which needs the account, shows that the trace sees both.
vn=$1 forge=$2
command -v valgrind >/dev/null || {
  echo 'valgrind is not installed'
  exit 77
}
work=$(mktemp -d)
forge_pid=
stop() {
  [ -z "$forge_pid" ] || { exec 3>&-; wait "$forge_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap stop EXIT
unset VORNA_TOKEN VORNA_INSTANCE_URL VORNA_CLI_HOST
export VORNA_CLI_CONFIG_DIR="$work/config" HOME="$work/home" VORNA_CLI_NO_UPDATE_NOTIFIER=1
mkdir -p -m 700 "$HOME"
echo '{"model": {"user": "ada", "tokens": ["start-token"], "users": [{"id": 1, "login": "ada"}]}}' >"$work/forge.json"
mkfifo "$work/forge.in"
"$forge" "$work/forge.json" <"$work/forge.in" >"$work/base" &
forge_pid=$!
exec 3>"$work/forge.in"
for _ in $(seq 100); do
  [ -s "$work/base" ] && break
  sleep 0.1
done
base=$(head -n 1 "$work/base")
[ -n "$base" ] || {
  echo 'the fake forge did not start' >&2
  exit 1
}
echo start-token | "$vn" auth login --host "$base" --with-token --credential-store file >/dev/null 2>&1 || {
  echo 'vn auth login failed' >&2
  exit 1
}
[ -f "$VORNA_CLI_CONFIG_DIR/hosts.yml" ] && [ -n "$(ls "$VORNA_CLI_CONFIG_DIR/credentials")" ] || {
  echo 'the login stored no account' >&2
  exit 1
}

# The system calls of one start that touch the account or its credential.
touched() {
  valgrind --tool=none --trace-syscalls=yes "$vn" "$@" 2>&1 >/dev/null </dev/null |
    grep '^SYSCALL' | grep -E "hosts\.yml|$VORNA_CLI_CONFIG_DIR/credentials|sys_connect"
}

status=0
control=$(touched auth token)
for seen in hosts.yml "$VORNA_CLI_CONFIG_DIR/credentials"; do
  grep -q "$seen" <<<"$control" || {
    echo "the trace of vn auth token shows no $seen" >&2
    status=1
  }
done
for command in 'version' 'help pr comment' 'pr comment --help'; do
  # shellcheck disable=SC2086
  if reads=$(touched $command); then
    echo "vn $command reads what only an account needs:" >&2
    echo "$reads" >&2
    status=1
  else
    echo "vn $command: no hosts.yml, no credential store"
  fi
done
exit $status
