#!/usr/bin/env bash
# The rotation torture test against the Windows program under Wine: the same
# writer and checks as for the Linux program, through the Windows file layer.
#
# Usage: wine_torture_test.sh TORTURE_TEST WINDOWS_EXE [SECONDS]
# Exits 77 (skipped) when Wine or the Windows program is missing.
set -uo pipefail
torture=$1
windows_exe=$2
seconds=${3:-8}

. "$(dirname "$0")/../support/wine_prefix.sh"
wine_booted_prefix "$windows_exe" sentrova-wine-torture
SENTROVA_EXPORTER_UNDER_TEST="wine $windows_exe" SENTROVA_TORTURE_SECONDS=$seconds "$torture"
