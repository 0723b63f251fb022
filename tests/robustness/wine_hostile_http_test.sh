#!/usr/bin/env bash
# The idle-connection, pipelining, reset-before-accept and health-check tests
# against the Windows program under Wine: the same clients and checks as for
# the Linux program, through the Windows sockets layer.
#
# Usage: wine_hostile_http_test.sh HOSTILE_HTTP_TEST WINDOWS_EXE
# Exits 77 (skipped) when Wine or the Windows program is missing.
set -uo pipefail
test_program=$1
windows_exe=$2

. "$(dirname "$0")/../support/wine_prefix.sh"
wine_booted_prefix "$windows_exe" sentrova-wine-http
SENTROVA_EXPORTER_UNDER_TEST="wine $windows_exe" "$test_program" \
  --gtest_filter='HostileHttp.IdleKeptAliveConnectionsTakeNoCpuNorThreadsAndHoldUpNoScrape:HostileHttp.PipelinedScrapesAreAnsweredInOrder:HostileHttp.ClientsThatResetBeforeTheyAreAcceptedDoNotEndServing:HostileHttp.AStormOfResetsBeforeAcceptNeverPausesAccepting:HostileHttp.DebugVarsIsAnsweredBeforeTheScrapesQueuedBehindSlowPasses'
