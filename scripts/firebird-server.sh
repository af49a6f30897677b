# Starts and stops a Firebird 3 server on 127.0.0.1 for the server-mode tests.
# Exports VAREJO_FB_HOST, VAREJO_FB_PORT and VAREJO_FB_PASSWORD when the server is up, and
# VAREJO_FB_PASTA, a folder the server may create its test databases in, when this script
# started the server.
#
# A server already listening on the port is used as it is: it is neither started nor stopped
# here. A server this script starts runs as the firebird user (when started by root), from a
# working folder made by mktemp, and is stopped by the process ids recorded at its start.

FB_PORT=${VAREJO_FB_PORT:-3050}

_fb_porta_aberta() {
  (exec 3<>/dev/tcp/127.0.0.1/"$FB_PORT") 2>/dev/null
}

# The server runs as the firebird user when this shell is root and that user exists;
# otherwise as the current user.
_fb_root_com_usuario() {
  [ "$(id -u)" = 0 ] && id firebird >/dev/null 2>&1
}

start_firebird_server() {
  local pwfile=/etc/firebird/3.0/SYSDBA.password
  if [ ! -r "$pwfile" ]; then
    echo "firebird: $pwfile not found; server-mode tests will be skipped" >&2
    return 0
  fi
  local ISC_PASSWORD
  ISC_PASSWORD=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$pwfile")
  if ! _fb_porta_aberta; then
    FB_WORKDIR=$(mktemp -d "${TMPDIR:-/tmp}/varejo-firebird.XXXXXXXX") || return 1
    mkdir -p "$FB_WORKDIR/bancos"
    # setpriv replaces itself with the program, so $! of a background start is the
    # program's own process id.
    local como=()
    if _fb_root_com_usuario; then
      como=(setpriv --reuid=firebird --regid=firebird --init-groups --)
      # Only the server's user (and root) reach the working folder.
      chown -R firebird:firebird "$FB_WORKDIR"
      chmod 0770 "$FB_WORKDIR" "$FB_WORKDIR/bancos"
      mkdir -p /var/run/firebird/3.0
      chown firebird:firebird /var/run/firebird/3.0
      # The guard's lock file, left owned by root by a guard that once ran as root.
      if [ -d /run/firebird3.0 ]; then
        chown -R firebird:firebird /run/firebird3.0
      fi
      # a log left by a server that once ran as root
      if [ -e /var/log/firebird/firebird3.0.log ]; then
        chown firebird:firebird /var/log/firebird/firebird3.0.log
      fi
    fi
    FB_GUARD_PID=
    FB_SERVER_PID=
    if [ -x /usr/sbin/fbguard ]; then
      (cd "$FB_WORKDIR" && "${como[@]}" /usr/sbin/fbguard -daemon -forever -pidfile "$FB_WORKDIR/fbguard.pid")
      for _ in $(seq 1 50); do
        [ -s "$FB_WORKDIR/fbguard.pid" ] && break
        sleep 0.1
      done
      # The guard writes the id of the server it watches into its pid file; the guard is
      # that server's parent.
      FB_SERVER_PID=$(cat "$FB_WORKDIR/fbguard.pid" 2>/dev/null) || true
      FB_GUARD_PID=$(ps -o ppid= -p "${FB_SERVER_PID:-0}" 2>/dev/null | tr -d ' ') || true
      if [ "$(ps -o comm= -p "${FB_GUARD_PID:-0}" 2>/dev/null)" != fbguard ]; then
        # an older guard that wrote its own id
        FB_GUARD_PID=$FB_SERVER_PID
        FB_SERVER_PID=
      fi
    else
      "${como[@]}" /usr/sbin/firebird &
      FB_SERVER_PID=$!
    fi
    for _ in $(seq 1 50); do
      _fb_porta_aberta && break
      sleep 0.2
    done
    if [ -n "$FB_GUARD_PID" ] && [ -z "$FB_SERVER_PID" ]; then
      # The server is the guard's child: found by its parent's id, never by its name.
      FB_SERVER_PID=$(pgrep -P "$FB_GUARD_PID" 2>/dev/null | head -n 1) || true
    fi
    STARTED_FIREBIRD=1
    export VAREJO_FB_PASTA="$FB_WORKDIR/bancos"
  fi
  if _fb_porta_aberta; then
    export VAREJO_FB_HOST=127.0.0.1 VAREJO_FB_PORT="$FB_PORT" VAREJO_FB_PASSWORD="$ISC_PASSWORD"
    echo "firebird: server on 127.0.0.1:$FB_PORT for the server-mode tests"
  else
    echo "firebird: server did not start; server-mode tests will be skipped" >&2
  fi
}

# Waits up to about five seconds for a process to end.
_fb_espera_fim() {
  local pid=$1
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

stop_firebird_server() {
  [ "${STARTED_FIREBIRD:-0}" = 1 ] || return 0
  local pid
  # The guard first, so that it does not start the server again; then the server.
  for pid in ${FB_GUARD_PID:-} ${FB_SERVER_PID:-}; do
    case "$pid" in
      '' | *[!0-9]*) continue ;;
    esac
    kill "$pid" 2>/dev/null || continue
    _fb_espera_fim "$pid" || kill -KILL "$pid" 2>/dev/null || true
  done
  if [ -n "${FB_WORKDIR:-}" ] && [ -d "$FB_WORKDIR" ]; then
    rm -rf -- "$FB_WORKDIR"
  fi
  STARTED_FIREBIRD=0
  FB_GUARD_PID=
  FB_SERVER_PID=
  FB_WORKDIR=
  unset VAREJO_FB_PASTA
}
