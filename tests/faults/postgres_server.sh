#!/usr/bin/env bash
# Starts or stops the PostgreSQL server of the store's tests (ctest fixture "postgres"):
#   postgres_server.sh start <folder>   makes a cluster in <folder> and starts it
#   postgres_server.sh stop <folder>    stops it and removes <folder>
# The server listens only on a Unix socket in <folder> (no TCP port) and lets its own user,
# postgres, in without a password. initdb refuses to run as root, so as root the server runs as
# the postgres system user that Debian's package makes, and the folder is that user's.
set -euo pipefail
action=$1
folder=$2
bin_dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin_dir" ] && [ -x "$bin_dir/initdb" ] || { echo "PostgreSQL is not installed"; exit 1; }

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
fi

case "$action" in
  start)
    if [ -d "$folder" ]; then "$0" stop "$folder" || true; fi
    mkdir -p "$folder"
    [ ${#as_owner[@]} -eq 0 ] || chown postgres: "$folder"
    chmod 700 "$folder"
    "${as_owner[@]}" "$bin_dir/initdb" -D "$folder/data" -U postgres -A trust --no-sync \
      -E UTF8 --locale=C >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log"; exit 1; }
    # The tests run many clients at once: room for them, and nothing synced (the cluster is
    # thrown away).
    "${as_owner[@]}" "$bin_dir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $folder -c fsync=off -c synchronous_commit=off -c max_connections=100" \
      start >/dev/null || { cat "$folder/server.log"; exit 1; }
    echo "PostgreSQL server in $folder (socket only)"
    ;;
  stop)
    if [ -f "$folder/data/postmaster.pid" ]; then
      "${as_owner[@]}" "$bin_dir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null || true
    fi
    rm -rf "$folder"
    ;;
  *)
    echo "usage: postgres_server.sh start|stop <folder>" >&2
    exit 2
    ;;
esac
