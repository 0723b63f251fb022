# Sourced, after wine_prefix.sh and checks.sh, by the tests that drive the
# Windows program and its service under Wine. They set $exe (the program's
# Windows path) and $wine_log (where Wine, its service manager and the
# service write, with the event log's calls traced).
#   in_prefix PATH          the Linux path of C:\PATH in the prefix
#   run ARGS...             the program with ARGS, Wine's own output logged
#   boot_service_manager    a fresh prefix whose service manager traces events
#   restart_service_manager as a restart of the machine: Wine ends and boots
#   service_state           the service's state number (1 stopped, 4 running)
#   sc_query                what `sc query` says of the service
#   service_query FIELD     a number of it (WIN32_EXIT_CODE, ...)
#   wait_for_state STATE    waits up to 20 s for the service to reach STATE
#   wait_for_closed PORT    waits until nothing answers on PORT
#   expect_equal DESCRIPTION ACTUAL EXPECTED
#   expect_silent_success DESCRIPTION ARGS...
#                           the program prints nothing and ends with status 0
#   expect_error DESCRIPTION TEXT ARGS...
#                           it prints an "[error]" line holding TEXT and ends
#                           with status 1

in_prefix() { echo "$WINEPREFIX/drive_c/$1"; }

run() { timeout 60 wine "$exe" "$@" 2>> "$wine_log"; }

# The server is kept alive for as long as the test runs, so that Wine does
# not end the service when no other program runs; its first program starts
# the service manager, whose output (and that of its services) goes to the
# log, with the event log's calls traced.
start_service_manager() {
  timeout 30 wineserver -p || { echo "FAIL: wineserver did not start"; exit 1; }
  WINEDEBUG=-all,+eventlog timeout 60 wineboot >> "$wine_log" 2>&1 || { failures=1; echo "FAIL: wineboot"; exit 1; }
}

stop_wine() {
  timeout 30 wineserver -k > /dev/null 2>&1
  timeout 30 wineserver -w > /dev/null 2>&1
}

# Making the prefix leaves a service manager behind that would compete with
# the one of the next session, so its server goes first.
boot_service_manager() {
  timeout 120 wineboot -i >> "$wine_log" 2>&1 || { failures=1; echo "FAIL: wineboot"; exit 1; }
  stop_wine
  start_service_manager
}

restart_service_manager() {
  stop_wine
  start_service_manager
}

sc_query() { timeout 30 wine sc query sentrova_exporter 2>> "$wine_log" | tr -d '\r'; }

service_state() { sc_query | awk '/STATE/ { print $3 }'; }

service_query() { sc_query | awk -v field="$1" '$1 == field { print $3 }'; }

wait_for_state() {
  for _ in $(seq 40); do
    [ "$(service_state)" = "$1" ] && return 0
    sleep 0.5
  done
  return 1
}

wait_for_closed() {
  for _ in $(seq 50); do
    curl -s -o /dev/null -m 1 "http://127.0.0.1:$1/debug/vars" || return 0
    sleep 0.2
  done
  return 1
}

expect_equal() {
  if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: got '$2', expected '$3'"; fi
}

expect_silent_success() {
  local what=$1 output status
  shift
  output=$(run "$@" | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
  if [ -z "$output" ] && [ "$status" -eq 0 ]; then echo "ok: $what"; else fail "$what: status $status, got '$output'"; fi
}

expect_error() {
  local what=$1 text=$2 output status
  shift 2
  output=$(run "$@" | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
  if [[ "$output" == *"[error] - $text"* ]] && [ "$status" -eq 1 ]; then
    echo "ok: $what"
  else
    fail "$what: status $status, got '$output'"
  fi
}
