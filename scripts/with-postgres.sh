#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL 15 cluster, then stops and removes it.
# The cluster skips fsync (tests need no durability) unless QM_PG_FSYNC=on (benchmarks).
#   scripts/with-postgres.sh COMMAND [ARGS...]
# The cluster lives in a temporary folder, is run by an unprivileged user (the
# `postgres` account when started as root; initdb refuses root) and listens only on a
# Unix socket in that folder. The command sees:
#   QM_TEST_PG_SOCKET   the socket folder       QM_TEST_PG_USER   a superuser (trust)
#   QM_TEST_PG_BIN      the server's programs   QM_TEST_PG_DATA   the data folder
#   QM_TEST_PG_PWUSER   a user that must give the password QM_TEST_PG_PASSWORD
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "with-postgres: PostgreSQL 15 is not installed (apt-get install postgresql)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/qm-pg.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as=(runuser -u postgres --)
fi
chmod 755 "$dir"
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U qm -A trust --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# The password user must give one; everyone else is trusted on the socket.
cat > "$dir/hba" <<HBA
local all qm_pw scram-sha-256
local all all trust
HBA
"${as[@]}" cp "$dir/hba" "$dir/data/pg_hba.conf"
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-k $dir -c listen_addresses='' -c fsync=${QM_PG_FSYNC:-off} -c max_connections=60" start >/dev/null ||
  { cat "$dir/server.log" >&2; exit 1; }
"$bin/psql" -h "$dir" -U qm -d postgres -q -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE qm_pw LOGIN PASSWORD 'right-password'" \
  -c "GRANT ALL ON SCHEMA public TO qm_pw" -c "CREATE DATABASE qm_pw OWNER qm_pw" >/dev/null
export QM_TEST_PG_SOCKET=$dir QM_TEST_PG_USER=qm QM_TEST_PG_BIN=$bin QM_TEST_PG_DATA=$dir/data
export QM_TEST_PG_PWUSER=qm_pw QM_TEST_PG_PASSWORD=right-password QM_TEST_PG_AS="${as[*]}"
"$@"
