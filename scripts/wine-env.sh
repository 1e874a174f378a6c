# Sourced by the scripts: Wine prefixes, and for the test runs a fresh
# prefix with one Wine server kept up for all of it (a program then starts
# in milliseconds).

# Sets up a Wine prefix in $1, creating the folder and any missing parents
# first (Wine creates only the last one). A failure stops the script with a
# message naming what failed and where, and Wine's own output.
wine_prefix_create() {
  local prefix="$1" log status=0
  if ! mkdir -p "$prefix"; then
    echo "error: cannot create the folder for the Wine prefix: $prefix" >&2
    exit 1
  fi
  log="$(mktemp "${TMPDIR:-/tmp}/qvl-wineboot.XXXXXX")" || {
    echo "error: cannot create a log file in ${TMPDIR:-/tmp} for setting up the Wine prefix" >&2
    exit 1
  }
  # Creating the prefix prints first-run messages; they go to the log.
  WINEPREFIX="$prefix" wineboot -i >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && { WINEPREFIX="$prefix" wineserver -w >>"$log" 2>&1 || status=$?; }
  # A prefix Wine has set up holds its registry.
  if [ "$status" -ne 0 ] || [ ! -f "$prefix/system.reg" ]; then
    echo "error: setting up the Wine prefix in $prefix failed (wineboot -i: exit status $status);" \
         "Wine printed:" >&2
    tail -n 20 "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# Whether $1 holds a prefix Wine has set up.
wine_prefix_ready() { [ -f "$1/system.reg" ]; }

wine_env_start() {
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG="${WINEDEBUG:--all}"
  local tmp="${TMPDIR:-/tmp}"
  mkdir -p "$tmp" || { echo "error: cannot create the temporary folder $tmp" >&2; exit 1; }
  export WINEPREFIX
  WINEPREFIX="$(mktemp -d "$tmp/qvl-wineprefix.XXXXXX")" || {
    echo "error: cannot create a folder for the Wine prefix in $tmp" >&2
    exit 1
  }
  trap wine_env_stop EXIT
  wine_prefix_create "$WINEPREFIX"
  # Where the emulator and the tests log each start Wine could not make and
  # they made again; a prefix made inside a run (a test's own) logs to the
  # run's.
  if [ -z "${QVL_REPEATED_STARTS_LOG:-}" ] || [ ! -f "$QVL_REPEATED_STARTS_LOG" ]; then
    export QVL_REPEATED_STARTS_LOG="$WINEPREFIX/repeated-starts.log"
    : >"$QVL_REPEATED_STARTS_LOG"
  fi
  wineserver -p &
  WINE_SERVER_PID=$!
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

# Prints the starts Wine could not make that were made again, if any.
wine_env_report_repeated_starts() {
  local count
  count="$(cat "$QVL_REPEATED_STARTS_LOG" 2>/dev/null | wc -l)"
  [ "$count" -eq 0 ] && return 0
  echo "=== $count process start(s) Wine could not make were made again:"
  cat "$QVL_REPEATED_STARTS_LOG"
}

wine_env_stop() {
  [ -n "${KEEPER_PID:-}" ] && kill "$KEEPER_PID" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  wait "${WINE_SERVER_PID:-}" 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && rm -rf "$WINEPREFIX"
}
