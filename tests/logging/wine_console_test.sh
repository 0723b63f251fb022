#!/usr/bin/env bash
# The Windows program's log lines under Wine, with a non-ASCII log path: a
# console shows them right although its code page is not UTF-8 (437 here),
# and keeps that code page; redirected output gets the UTF-8 bytes. The run
# fails to listen on a taken port, so it also shows the system's socket
# error text and ends with status 1.
#
# Usage: wine_console_test.sh WINDOWS_EXE
# Exits 77 (skipped) when Wine, script(1) or the Windows program is missing.
set -uo pipefail
windows_exe=$1

. "$(dirname "$0")/../support/wine_prefix.sh"
. "$(dirname "$0")/../support/checks.sh"
wine_prefix "$windows_exe" sentrova-console
command -v script > /dev/null || { echo "SKIP: no script(1)"; exit 77; }
listener_pid=

cleanup() {
  [ -n "$listener_pid" ] && kill "$listener_pid" 2> /dev/null
  timeout 30 wineserver -k > /dev/null 2>&1
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

timeout 120 wineboot -i > "$work/wine.log" 2>&1 || { echo "FAIL: wineboot"; exit 1; }
mkdir -p "$WINEPREFIX/drive_c/sentrova" "$WINEPREFIX/drive_c/journal ë"
cp "$windows_exe" "$WINEPREFIX/drive_c/sentrova/sentrova_exporter.exe"

# A port that something else listens on.
port_file=$work/port
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
time.sleep(300)' "$port_file" &
listener_pid=$!
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")

exe='C:\sentrova\sentrova_exporter.exe'
logpath='C:\journal ë'

# Redirected: the UTF-8 bytes.
timeout 60 wine "$exe" --logpath "$logpath" --telemetry.addr "127.0.0.1:$port" > "$work/redirected" 2>> "$work/wine.log"
status=$?
check "redirected run ends with status 1" test "$status" -eq 1
check "redirected output holds the path in UTF-8" grep -Fq "Log Path: $logpath" "$work/redirected"
check "redirected output holds the socket error" \
  grep -Eq '\[error\] - Error starting sentrova_exporter\. err: .*127\.0\.0\.1:'"$port"'.*[A-Za-z0-9]$' \
  <(tr -d '\r' < "$work/redirected")

# In a console (Wine makes one for a terminal), under cmd so that the code
# page can be set before and read after. The batch file stays ASCII, as cmd
# reads it in the console's code page; the path comes from the environment.
# The terminal's control sequences are taken out of what it shows.
printf '@chcp 437 > nul\r\n@%s --logpath "%%SENTROVA_LOGS%%" --telemetry.addr 127.0.0.1:%s\r\n@chcp\r\n' \
  "$exe" "$port" > "$WINEPREFIX/drive_c/sentrova/run.bat"
SENTROVA_LOGS=$logpath timeout 60 script -qec 'wine cmd /c C:\\sentrova\\run.bat' /dev/null < /dev/null \
  2>> "$work/wine.log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' > "$work/console"
check "console shows the path" grep -Fq "Log Path: $logpath" "$work/console"
check "console shows no UTF-8 bytes read as code page 437" bash -c "! grep -Fq 'Ã' '$work/console'"
check "console shows the start failure" grep -Fq '[error] - Error starting sentrova_exporter. err: ' "$work/console"
check "console keeps its code page" grep -Fq 'Active code page: 437' "$work/console"

if [ "$failures" -gt 0 ]; then
  echo "--- redirected"; cat "$work/redirected"
  echo "--- console"; cat "$work/console"
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
