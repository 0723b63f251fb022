#!/usr/bin/env bash
# The budget against a hundred clients that never read, on the state of a
# large site, with the Windows program under Wine: the same clients and bound
# as for the Linux program, through the Windows sockets layer.
#
# Usage: wine_large_state_test.sh LARGE_STATE_TEST WINDOWS_EXE
# Exits 77 (skipped) when Wine or the Windows program is missing.
set -uo pipefail
test_program=$1
windows_exe=$2

. "$(dirname "$0")/../support/wine_prefix.sh"
wine_booted_prefix "$windows_exe" sentrova-wine-large-state
SENTROVA_EXPORTER_UNDER_TEST="wine $windows_exe" "$test_program" \
  --gtest_filter='LargeState.ManyClientsThatDoNotReadTheirAnswersAreHeldToTheBudget'
