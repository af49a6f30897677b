# Sourced by scripts/test.sh: a MariaDB server on 127.0.0.1 for the sales-app database tests.
# A data folder from mktemp made by mariadb-install-db, a free port, stopped by its own process
# id. Exports VAREJO_MYSQL_HOST and VAREJO_MYSQL_PORTA (administrator root, no password, reachable
# from this computer only). Without MariaDB installed nothing is started: the tests start their own
# server or skip.

VAREJO_MYSQL_PID=""
VAREJO_MYSQL_DIR=""

start_mariadb_server() {
  local instalar servidor porta usuario
  instalar=$(command -v mariadb-install-db || true)
  servidor=$(command -v mariadbd || echo /usr/sbin/mariadbd)
  if [ -z "$instalar" ] || [ ! -x "$servidor" ]; then
    echo "mariadb-server not installed: the app database tests start their own or skip" >&2
    return 0
  fi
  VAREJO_MYSQL_DIR=$(mktemp -d /tmp/varejo-mariadb.XXXXXX)
  usuario=$(id -un)
  if ! "$instalar" --no-defaults --datadir="$VAREJO_MYSQL_DIR/dados" --user="$usuario" \
       --auth-root-authentication-method=normal --skip-test-db >"$VAREJO_MYSQL_DIR/install.log" 2>&1; then
    echo "mariadb-install-db failed (see $VAREJO_MYSQL_DIR/install.log)" >&2
    return 0
  fi
  porta=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  "$servidor" --no-defaults --datadir="$VAREJO_MYSQL_DIR/dados" --user="$usuario" --bind-address=127.0.0.1 \
    --port="$porta" --socket="$VAREJO_MYSQL_DIR/mysql.sock" --pid-file="$VAREJO_MYSQL_DIR/mysql.pid" \
    --skip-log-bin --innodb-buffer-pool-size=64M >"$VAREJO_MYSQL_DIR/server.log" 2>&1 &
  VAREJO_MYSQL_PID=$!
  for _ in $(seq 1 120); do
    if mariadb --no-defaults -h 127.0.0.1 -P "$porta" -u root -e 'SELECT 1' >/dev/null 2>&1; then
      export VAREJO_MYSQL_HOST=127.0.0.1 VAREJO_MYSQL_PORTA="$porta"
      return 0
    fi
    kill -0 "$VAREJO_MYSQL_PID" 2>/dev/null || break
    sleep 0.5
  done
  echo "MariaDB did not start (see $VAREJO_MYSQL_DIR/server.log)" >&2
  stop_mariadb_server
}

stop_mariadb_server() {
  if [ -n "$VAREJO_MYSQL_PID" ]; then
    kill "$VAREJO_MYSQL_PID" 2>/dev/null || true
    wait "$VAREJO_MYSQL_PID" 2>/dev/null || true
    VAREJO_MYSQL_PID=""
  fi
  if [ -n "$VAREJO_MYSQL_DIR" ]; then
    rm -rf "$VAREJO_MYSQL_DIR"
    VAREJO_MYSQL_DIR=""
  fi
  unset VAREJO_MYSQL_HOST VAREJO_MYSQL_PORTA
}
