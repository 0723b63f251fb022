#!/usr/bin/env bash
# The idle-connection and pipelining tests against the Windows program under
# Wine: the same clients and checks as for the Linux program, through the
# Windows sockets layer.
#
# Usage: wine_hostile_http_test.sh HOSTILE_HTTP_TEST WINDOWS_EXE
# Exits 77 (skipped) when Wine or the Windows program is missing.
set -uo pipefail
test_program=$1
windows_exe=$2

. "$(dirname "$0")/../support/wine_prefix.sh"
wine_prefix "$windows_exe" sentrova-wine-http
cleanup() {
  timeout 30 wineserver -k > /dev/null 2>&1
  timeout 30 wineserver -w > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# A prefix made before the test starts, so that the exporter starts quickly.
timeout 120 wineboot -i > /dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
SENTROVA_EXPORTER_UNDER_TEST="wine $windows_exe" "$test_program" \
  --gtest_filter='HostileHttp.IdleKeptAliveConnectionsTakeNoCpuNorThreadsAndHoldUpNoScrape:HostileHttp.PipelinedScrapesAreAnsweredInOrder'
