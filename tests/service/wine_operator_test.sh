#!/usr/bin/env bash
# What README.md's operator's guide tells an administrator of the service,
# tried under Wine with its own service manager:
# - --service.start with the port taken succeeds silently; the service then
#   stops by itself with Win32 exit code 1066, service-specific code 1 and
#   an "error" event that names the address;
# - a log directory that does not exist: one "error" event per scrape and
#   sentrova_exporter_errors 1, until the directory exists;
# - the log directory, metrics path and address changed by uninstalling and
#   installing again;
# - an upgrade: stop, replace the program, start;
# - an uninstall while the service is held open (a delayed automatic start,
#   which Wine's service manager holds until it has started the service):
#   silent success, event source gone, service only marked for deletion;
#   the second uninstall and a new install fail; once nothing holds it, an
#   uninstall deletes it and a new install succeeds.
#
# Usage: wine_operator_test.sh WINDOWS_EXE LINUX_EXE SAMPLE_LOG_DIR
# Exits 77 (skipped) when Wine or the Windows program is missing.
set -uo pipefail

windows_exe=$1
linux_exe=$2
samples=$3

. "$(dirname "$0")/../support/wine_prefix.sh"
. "$(dirname "$0")/../support/exporter_run.sh"
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/wine_service.sh"
wine_prefix "$windows_exe" sentrova-wine-operator
wine_log=$work/wine.log
exe='C:\sentrova\sentrova_exporter.exe'
service_key='HKLM\System\CurrentControlSet\Services\sentrova_exporter'
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\sentrova_exporter'
trap wine_service_cleanup EXIT
trap 'exit 2' INT TERM

has_key() { timeout 30 wine reg query "$1" > /dev/null 2>&1; }
# The events written so far whose text holds TEXT.
events() { grep -a 'ReportEventW' "$wine_log" | grep -c -F "$1"; }
reg_set() { timeout 30 wine reg add "$service_key" /v "$1" /t REG_DWORD /d "$2" /f > /dev/null 2>> "$wine_log"; }

boot_service_manager
install_program_and_logs "$windows_exe" "$samples" 'logs ö'

# What the Linux program makes of the logs; it holds the port that the
# service is installed with until the port-taken case is done.
taken=$(free_port) || { echo "FAIL: no free port"; exit 1; }
start_linux_reference "$linux_exe" 'logs ö' "$taken"

# The port is taken, and the log directory does not exist yet.
expect_silent_success "install with a log directory that does not exist" \
  --service.install --logpath 'C:\missing logs ö' --telemetry.addr "127.0.0.1:$taken"
expect_silent_success "start with the port taken succeeds silently" --service.start
check "the service stops by itself" wait_for_state 1
expect_equal "its Win32 exit code" "$(service_query WIN32_EXIT_CODE)" 1066
expect_equal "its service-specific exit code" "$(service_query SERVICE_EXIT_CODE)" 1
expect_equal "one error event names the address" \
  "$(events "Error starting sentrova_exporter. err: listen tcp 127.0.0.1:$taken: bind: ")" 1
kill "$linux_pid"
wait "$linux_pid" 2> /dev/null
linux_pid=

# Once the port is free: one error event per scrape while the directory is
# missing, none once it exists.
port=$taken
missing='Error reading sentrova log directory'
expect_silent_success "start once the port is free" --service.start
if wait_for_http "$port"; then
  before=$(events "$missing")
  for _ in 1 2 3; do
    errors=$(curl -s -m 10 "http://127.0.0.1:$port/metrics" | grep '^sentrova_exporter_errors')
  done
  expect_equal "a missing log directory shows as an exporter error" "$errors" \
    'sentrova_exporter_errors{function="Sentrova"} 1'
  expect_equal "three scrapes, three error events" "$(($(events "$missing") - before))" 3
  check "the pass at each of the two starts wrote one too" test "$before" -eq 2
  cp -rp "$(in_prefix 'logs ö')" "$(in_prefix 'missing logs ö')"
  # That scrape is the first to read the lines, so it also shows what the
  # start-up pass takes from a scrape (the per-pass families).
  per_pass='^sentrova_\(parse_errors\|ai_duration_distinct\){'
  curl -s -m 10 "http://127.0.0.1:$port/metrics" | figures | grep -v "$per_pass" > "$work/found"
  check "once the directory exists the next scrape reads it" diff <(grep -v "$per_pass" "$work/expected") "$work/found"
  expect_equal "and writes no event" "$(($(events "$missing") - before))" 3
else
  fail "the service does not answer once the port is free"
fi

# Changing the stored values: uninstall and install again.
expect_silent_success "stop" --service.stop
new_port=$(free_port)
expect_silent_success "uninstall" --service.uninstall
expect_silent_success "install with new values" \
  --service.install --logpath 'C:\logs ö\' --telemetry.path /sentrova --telemetry.addr "127.0.0.1:$new_port"
expect_silent_success "start with the new values" --service.start
if wait_for_http "$new_port"; then
  curl -s -m 10 "http://127.0.0.1:$new_port/sentrova" | figures > "$work/changed"
  check "the new address and path serve the figures" diff "$work/expected" "$work/changed"
  expect_equal "the old path is gone" "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$new_port/metrics")" 404
else
  fail "the service does not answer on its new address"
fi
check "the old address is closed" wait_for_closed "$port"

# An upgrade: stop, replace the program, start. The counts start again
# from the newest log file.
expect_silent_success "stop for the upgrade" --service.stop
cp "$windows_exe" "$(in_prefix sentrova/sentrova_exporter.exe)"
expect_silent_success "start after the upgrade" --service.start
if wait_for_http "$new_port"; then
  curl -s -m 10 "http://127.0.0.1:$new_port/sentrova" | figures > "$work/upgraded"
  check "after the upgrade the counts are the newest file's again" diff "$work/expected" "$work/upgraded"
else
  fail "the service does not answer after the upgrade"
fi
expect_silent_success "stop before the uninstall" --service.stop

# Held open: a delayed automatic start, which Wine's service manager holds
# from its start until it starts the service.
reg_set Start 2
reg_set DelayedAutostart 1
restart_service_manager
expect_silent_success "uninstall while held open succeeds silently" --service.uninstall
check "its event source is gone" bash -c "! timeout 30 wine reg query '$source_key' > /dev/null 2>&1"
check "the service is only marked for deletion" has_key "$service_key"
check "sc query still lists it" bash -c "timeout 30 wine sc query sentrova_exporter 2> /dev/null | grep -q STATE"
expect_error "a second uninstall" "Service marked for delete." --service.uninstall
expect_error "an install" "service sentrova_exporter already exists" --service.install
# Nothing holds it any more (the holder closed, or the machine restarted
# without the delayed start).
reg_set Start 3
timeout 30 wine reg delete "$service_key" /v DelayedAutostart /f > /dev/null 2>> "$wine_log"
restart_service_manager
expect_error "the uninstall once nothing holds it" "RemoveEventLogSource() failed: " --service.uninstall
check "deletes the service" bash -c "! timeout 30 wine reg query '$service_key' > /dev/null 2>&1"
expect_silent_success "then an install succeeds" --service.install --logpath 'C:\logs ö\'
expect_silent_success "and so does its uninstall" --service.uninstall
check "no program crashed" bash -c "! grep -aq 'Unhandled' '$wine_log'"

echo "$failures failed"
[ "$failures" -eq 0 ]
