# Starts and stops a Firebird 3 server on 127.0.0.1 for the server-mode tests.
# Exports VAREJO_FB_HOST, VAREJO_FB_PORT and VAREJO_FB_PASSWORD when the server is up.

FB_PORT=${VAREJO_FB_PORT:-3050}

start_firebird_server() {
  local pwfile=/etc/firebird/3.0/SYSDBA.password
  if [ ! -r "$pwfile" ]; then
    echo "firebird: $pwfile not found; server-mode tests will be skipped" >&2
    return 0
  fi
  # shellcheck disable=SC1090
  local ISC_PASSWORD
  ISC_PASSWORD=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$pwfile")
  if ! (exec 3<>/dev/tcp/127.0.0.1/"$FB_PORT") 2>/dev/null; then
    mkdir -p /var/run/firebird/3.0 /tmp/varejo-server-tests
    chmod 777 /tmp/varejo-server-tests
    if [ -x /usr/sbin/fbguard ]; then
      /usr/sbin/fbguard -daemon -forever -pidfile /tmp/varejo-fbguard.pid
    else
      /usr/sbin/firebird &
    fi
    for _ in $(seq 1 50); do
      (exec 3<>/dev/tcp/127.0.0.1/"$FB_PORT") 2>/dev/null && break
      sleep 0.2
    done
    STARTED_FIREBIRD=1
  fi
  if (exec 3<>/dev/tcp/127.0.0.1/"$FB_PORT") 2>/dev/null; then
    export VAREJO_FB_HOST=127.0.0.1 VAREJO_FB_PORT="$FB_PORT" VAREJO_FB_PASSWORD="$ISC_PASSWORD"
    echo "firebird: server on 127.0.0.1:$FB_PORT for the server-mode tests"
  else
    echo "firebird: server did not start; server-mode tests will be skipped" >&2
  fi
}

stop_firebird_server() {
  if [ "${STARTED_FIREBIRD:-0}" = 1 ]; then
    if [ -f /tmp/varejo-fbguard.pid ]; then
      kill "$(cat /tmp/varejo-fbguard.pid)" 2>/dev/null || true
    fi
    pkill -x firebird 2>/dev/null || true
    pkill -x fbguard 2>/dev/null || true
  fi
}
