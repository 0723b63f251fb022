# Sourced, after wine_prefix.sh, exporter_run.sh and checks.sh, by the tests
# that drive the Windows program and its service under Wine. They set $exe
# (the program's Windows path) and $wine_log (where Wine, its service
# manager and the service write, with the event log's calls traced), and
# run wine_service_cleanup at exit.
#   in_prefix PATH          the Linux path of C:\PATH in the prefix
#   install_program_and_logs WINDOWS_EXE SAMPLES FOLDER
#                           the program as C:\sentrova\sentrova_exporter.exe,
#                           the sample logs in C:\FOLDER
#   start_linux_reference LINUX_EXE FOLDER PORT
#                           the Linux program on C:\FOLDER at PORT, its
#                           figures in $work/expected; it runs on as $linux_pid
#   figures                 the figures of a scrape on standard input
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

linux_pid=
foreground_pid=

in_prefix() { echo "$WINEPREFIX/drive_c/$1"; }

# Stops what the test started, the service before Wine's server, and shows
# the end of Wine's output when a check failed.
wine_service_cleanup() {
  [ -n "$foreground_pid" ] && kill "$foreground_pid" 2> /dev/null
  [ -n "$linux_pid" ] && kill "$linux_pid" 2> /dev/null
  if [ -d "$WINEPREFIX" ]; then
    timeout 30 wine "$exe" --service.stop > /dev/null 2>&1
    stop_wine
  fi
  wait 2> /dev/null
  if [ "$failures" -gt 0 ] && [ -f "$wine_log" ]; then
    echo "--- Wine's output"
    tail -n 40 "$wine_log"
  fi
  rm -rf "$work"
}

install_program_and_logs() {
  mkdir -p "$(in_prefix sentrova)" "$(in_prefix "$3")"
  cp "$1" "$(in_prefix sentrova/sentrova_exporter.exe)"
  cp "$2"/* "$(in_prefix "$3")/"
  # The newest file is neither the first nor the last by name, and its time
  # has a fraction of a second.
  touch -d '2023-07-14 10:00:00' "$(in_prefix "$3")"/*
  touch -d '2023-07-14 10:00:01.900' "$(in_prefix "$3")/$(ls "$2" | sed -n 2p)"
}

# Every sentrova sample but the time a pass took.
figures() { grep '^sentrova_' | grep -v '^sentrova_collector_duration_seconds' | sort; }

start_linux_reference() {
  "$1" --logpath "$(in_prefix "$2")/" --telemetry.addr "127.0.0.1:$3" > "$work/linux.log" 2>&1 &
  linux_pid=$!
  wait_for_http "$3" || { echo "FAIL: the Linux program does not answer"; exit 1; }
  curl -s -m 10 "http://127.0.0.1:$3/metrics" | figures > "$work/expected"
  grep -q '^sentrova_ai_count{' "$work/expected" || { echo "FAIL: no figures from the sample logs"; exit 1; }
}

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
