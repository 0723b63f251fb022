#!/usr/bin/env bash
# The Windows program under Wine, with Wine's own service control manager:
# a foreground run, one on log files named like devices, then the whole
# life of the service from its own command line (install, start, pause,
# continue, stop, remove) and the refusals of each command, checking the
# registry, the scrapes, the event-log text and the exit statuses (0 after
# success, 1 after a failure). The figures scraped from the Windows program
# must equal those of the Linux program on the same logs.
#
# Usage: wine_service_test.sh WINDOWS_EXE LINUX_EXE SAMPLE_LOG_DIR
# Exits 77 (skipped) when Wine or the Windows program is missing.
set -uo pipefail

windows_exe=$1
linux_exe=$2
samples=$3

. "$(dirname "$0")/../support/wine_prefix.sh"
. "$(dirname "$0")/../support/exporter_run.sh"
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/wine_service.sh"
wine_prefix "$windows_exe" sentrova-wine
wine_log=$work/wine.log  # services.exe and the service write here
exe='C:\sentrova\sentrova_exporter.exe'
trap wine_service_cleanup EXIT
trap 'exit 2' INT TERM

# A fresh prefix whose service manager traces the event log's calls.
boot_service_manager
install_program_and_logs "$windows_exe" "$samples" 'sample logs ü'

# What the Linux program makes of the same logs.
port=$(free_port) || { echo "FAIL: no free port"; exit 1; }
start_linux_reference "$linux_exe" 'sample logs ü' "$port"
kill "$linux_pid"
linux_pid=

# In the foreground.
port=$(free_port)
timeout 90 wine "$exe" --logpath 'C:\sample logs ü\' --telemetry.addr "127.0.0.1:$port" > "$work/foreground.log" 2>> "$wine_log" &
foreground_pid=$!
if wait_for_http "$port"; then
  curl -s -m 10 "http://127.0.0.1:$port/metrics" | figures > "$work/foreground"
  check "foreground run serves the figures of the sample logs" diff "$work/expected" "$work/foreground"
else
  fail "foreground run does not answer"
fi
check "foreground run logs its start" grep -q 'Starting Sentrova Exporter with the following:' "$work/foreground.log"
kill "$foreground_pid" 2> /dev/null
wait "$foreground_pid" 2> /dev/null
foreground_pid=

# Log files whose names stand for devices (CON, COM1) unless a path is
# taken literally. They are files all the same: their times read, and the
# newest of them is read.
mkdir -p "$(in_prefix reserved)"
log_file() {  # log_file NAME TIME: a log file whose one error line is NAME
  printf '0 7/14/2023 3:00:00.000 PM\tServer\tlog opened\r\n2 7/14/2023 3:00:01.017 PM\tServer\t\t\t%s\r\n' "$1" \
    > "$(in_prefix "reserved/$1")"
  touch -d "2023-07-14 $2" "$(in_prefix "reserved/$1")"
}
log_file a.log 10:00:00
log_file COM1.log 10:00:01
log_file CON.log 10:00:02
port=$(free_port)
timeout 90 wine "$exe" --logpath 'C:\reserved\' --telemetry.addr "127.0.0.1:$port" > "$work/reserved.log" 2>> "$wine_log" &
foreground_pid=$!
if wait_for_http "$port"; then
  expect_equal "newest file named like a device is read" \
    "$(curl -s -m 10 "http://127.0.0.1:$port/metrics" | grep '^sentrova_logerror{')" 'sentrova_logerror{error="CON.log"} 1'
else
  fail "run on files named like devices does not answer"
fi
check "files named like devices log no error" bash -c "! grep -q '\[error\]' '$work/reserved.log'"
kill "$foreground_pid" 2> /dev/null
wait "$foreground_pid" 2> /dev/null
foreground_pid=

# The service.
port=$(free_port)
expect_silent_success "install succeeds silently" \
  --service.install --logpath 'C:\sample logs ü\' --telemetry.addr "127.0.0.1:$port"
# reg writes to a pipe in the console's code page.
image=$(timeout 30 wine reg query 'HKLM\System\CurrentControlSet\Services\sentrova_exporter' /v ImagePath \
  2>> "$wine_log" | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed -n 's/^ *ImagePath *REG_[A-Z_]* *//p')
expect_equal "stored command line" "$image" "C:\\sentrova\\sentrova_exporter.exe \"C:\\sample logs ü\\\\\" /metrics 127.0.0.1:$port"
source_key=$(timeout 30 wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\sentrova_exporter' \
  2>> "$wine_log" | tr -d '\r')
check "event source CustomSource" grep -Eq 'CustomSource +REG_DWORD +0x1$' <<< "$source_key"
check "event source EventMessageFile" \
  grep -Fq 'EventMessageFile    REG_EXPAND_SZ    %SystemRoot%\System32\EventCreate.exe' <<< "$source_key"
check "event source TypesSupported" grep -Eq 'TypesSupported +REG_DWORD +0x7$' <<< "$source_key"
expect_error "install twice" "service sentrova_exporter already exists" --service.install
expect_error "stop while stopped" "could not send control=1: " --service.stop

expect_silent_success "start succeeds silently" --service.start
if wait_for_http "$port"; then
  curl -s -m 10 "http://127.0.0.1:$port/metrics" | figures > "$work/service"
  check "service serves the figures of the logs in its command line" diff "$work/expected" "$work/service"
else
  fail "service does not answer"
fi
expect_equal "service is running" "$(service_state)" 4
expect_error "start while running" "could not start service: " --service.start
# Windows lets a second listener take a port in use unless the first asks
# for exclusive use.
expect_error "foreground run on the service's port" \
  "Error starting sentrova_exporter. err: listen tcp 127.0.0.1:$port: bind: " \
  --logpath 'C:\sample logs ü\' --telemetry.addr "127.0.0.1:$port"
expect_error "foreground run on an unusable address" "Error starting sentrova_exporter. err: " \
  --logpath 'C:\sample logs ü\' --telemetry.addr 127.0.0.1:65536

expect_silent_success "pause succeeds silently" --service.pause
expect_equal "service is paused" "$(service_state)" 7
check "paused service answers scrapes" curl -sf -o /dev/null -m 10 "http://127.0.0.1:$port/metrics"
expect_silent_success "continue succeeds silently" --service.continue
expect_equal "service is running again" "$(service_state)" 4

expect_silent_success "stop succeeds silently" --service.stop
expect_equal "service is stopped" "$(service_state)" 1
check "stopped service closes its port" wait_for_closed "$port"
expect_error "pause while stopped" "could not send control=2: " --service.pause
expect_error "continue while stopped" "could not send control=3: " --service.continue
check "service logged its start to the event log" \
  grep -q 'ReportEventW L"starting Sentrova Exporter with the following:\\n\\t\\tLog Path: C:\\\\sample logs ' "$wine_log"

expect_silent_success "remove succeeds silently" --service.uninstall
missing_key() { ! timeout 30 wine reg query "$1" > /dev/null 2>&1; }
check "service is gone" missing_key 'HKLM\System\CurrentControlSet\Services\sentrova_exporter'
check "event source is gone" missing_key 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\sentrova_exporter'
check "service logged no failure" bash -c "! grep -aq 'err:eventlog:ReportEventW' '$wine_log'"
check "no program crashed" bash -c "! grep -aq 'Unhandled' '$wine_log'"
expect_error "remove when not installed" "service sentrova_exporter is not installed" --service.uninstall
expect_error "stop when not installed" "could not access service: " --service.stop
expect_error "start when not installed" "could not access service: " --service.start
expect_error "pause when not installed" "could not access service: " --service.pause

echo "$failures failed"
[ "$failures" -eq 0 ]
