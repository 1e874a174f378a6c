# Sourced by the scripts: a fresh Wine prefix for this run, and one Wine
# server kept up for all of it (a program then starts in milliseconds).
wine_env_start() {
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEPREFIX
  WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/qvl-wineprefix.XXXXXX")"
  # Creating the prefix prints first-run messages; get them over with here.
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p &
  WINE_SERVER_PID=$!
  trap wine_env_stop EXIT
}

# Keeps Wine's service processes up between tests. They are started with
# no terminal and no pipe of ours (a service process that inherited a test's
# output pipe would hold it open and make CTest wait for ever), and with
# event-log tracing on: services started by Wine's service manager inherit
# its standard error, so every ReportEventW of a service under test lands in
# $QVL_WINE_SERVICES_LOG as trace:eventlog / err:eventlog lines.
wine_env_keep_alive() {
  local keeper="$1"
  export QVL_WINE_SERVICES_LOG="$WINEPREFIX/services-stderr.log"
  : >"$QVL_WINE_SERVICES_LOG"
  WINEDEBUG=+eventlog wine "$keeper" </dev/null >/dev/null 2>>"$QVL_WINE_SERVICES_LOG" &
  KEEPER_PID=$!
  WINEDEBUG=+eventlog wine cmd.exe /c exit 0 </dev/null >/dev/null 2>>"$QVL_WINE_SERVICES_LOG" || true
}

wine_env_stop() {
  [ -n "${KEEPER_PID:-}" ] && kill "$KEEPER_PID" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  wait "${WINE_SERVER_PID:-}" 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && rm -rf "$WINEPREFIX"
}
