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

command -v wine > /dev/null && command -v wineserver > /dev/null || { echo "SKIP: Wine is not installed"; exit 77; }
[ -f "$windows_exe" ] || { echo "SKIP: no $windows_exe (scripts/build-windows makes it)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sentrova-wine-torture.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
cleanup() {
  timeout 30 wineserver -k > /dev/null 2>&1
  timeout 30 wineserver -w > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# A prefix made before the test starts, so that the exporter starts quickly.
timeout 120 wineboot -i > /dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
SENTROVA_EXPORTER_UNDER_TEST="wine $windows_exe" SENTROVA_TORTURE_SECONDS=$seconds "$torture"
