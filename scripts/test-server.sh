#!/usr/bin/env bash
# Starts or stops a throwaway MariaDB server for the tests and the demo.
#   scripts/test-server.sh start DIR [--tls CERTDIR] -> server on 127.0.0.1:<free port>, state in DIR
#   scripts/test-server.sh stop DIR
# After start, DIR/env holds ROWPROBE_TEST_PORT and ROWPROBE_TEST_SOCKET (source it).
# With --tls the server also offers TLS with CERTDIR's server.pem (scripts/tls-certs.sh makes
# it) and ca.pem for client certificates; DIR/env then also holds ROWPROBE_TLS_CERTS.
# Every SQL file in scripts/fixtures/ is loaded as root, in name order.
set -euo pipefail

cmd=${1:?usage: test-server.sh start|stop DIR [--tls CERTDIR]}
dir=${2:?usage: test-server.sh start|stop DIR [--tls CERTDIR]}
certs=
if [ "${3:-}" = --tls ]; then
  certs=${4:?usage: test-server.sh start DIR --tls CERTDIR}
  certs=$(cd "$certs" && pwd)
fi
here=$(cd "$(dirname "$0")" && pwd)

stop_server() {
  [ -f "$dir/mariadbd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/mariadbd.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

stop_and_clean() {
  stop_server
  if [ -f "$dir/sockdir" ]; then rm -rf "$(cat "$dir/sockdir")"; fi
}

free_port() {
  python3 - <<'PY' 2>/dev/null && return 0
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
  # Fallback without python: probe a range with bash's /dev/tcp.
  local p
  for p in $(seq 23306 23999); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

case "$cmd" in
  stop)
    stop_and_clean
    ;;
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # The socket path must stay short; keep it in a short temporary directory.
    sockdir=$(mktemp -d /tmp/rpsock.XXXXXX)
    socket="$sockdir/s"
    echo "$sockdir" >"$dir/sockdir"
    port=$(free_port)
    cat >"$dir/my.cnf" <<CNF
[mariadbd]
datadir=$dir/data
socket=$socket
port=$port
bind-address=127.0.0.1
pid-file=$dir/mariadbd.pid
log-error=$dir/mariadbd.log
skip-name-resolve
local-infile=1
innodb-buffer-pool-size=256M
innodb-log-file-size=64M
max-allowed-packet=256M
plugin-dir=/usr/lib/mysql/plugin
[client]
socket=$socket
CNF
    if [ -n "$certs" ]; then
      # Inserted into the server's section, before [client].
      sed -i "/^\[client\]/i ssl-ca=$certs/ca.pem\nssl-cert=$certs/server.pem\nssl-key=$certs/server-key.pem" \
        "$dir/my.cnf"
    fi
    user_opt=()
    [ "$(id -u)" = 0 ] && user_opt=(--user=root)
    mariadb-install-db --defaults-file="$dir/my.cnf" "${user_opt[@]}" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 || {
      echo "test-server: mariadb-install-db failed; see $dir/install.log" >&2
      tail -n 20 "$dir/install.log" >&2
      exit 1
    }
    mariadbd --defaults-file="$dir/my.cnf" "${user_opt[@]}" >>"$dir/mariadbd.out" 2>&1 &
    echo $! >"$dir/mariadbd.pid"
    ok=0
    for _ in $(seq 1 300); do
      if mariadb --defaults-file="$dir/my.cnf" -uroot -e 'SELECT 1' >/dev/null 2>&1; then ok=1; break; fi
      kill -0 "$(cat "$dir/mariadbd.pid")" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$ok" != 1 ]; then
      echo "test-server: MariaDB did not accept connections within 30 s; see $dir/mariadbd.log" >&2
      tail -n 20 "$dir/mariadbd.log" >&2 || true
      stop_server
      exit 1
    fi
    for f in "$here"/fixtures/*.sql; do
      [ -e "$f" ] || continue
      mariadb --defaults-file="$dir/my.cnf" -uroot <"$f" || {
        echo "test-server: loading $(basename "$f") failed" >&2
        stop_server
        exit 1
      }
    done
    {
      echo "export ROWPROBE_TEST_PORT=$port"
      echo "export ROWPROBE_TEST_SOCKET=$socket"
      echo "export ROWPROBE_TEST_CNF=$dir/my.cnf"
      [ -z "$certs" ] || echo "export ROWPROBE_TLS_CERTS=$certs"
    } >"$dir/env"
    echo "test-server: MariaDB on 127.0.0.1:$port (state in $dir)"
    ;;
  *)
    echo "usage: test-server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
