#!/usr/bin/env bash
# The exporter started where /proc cannot be read (a mount namespace with an
# empty /proc over the real one) still takes its flags: it listens where
# --telemetry.addr says, reads the --logpath directory, and /debug/vars
# shows the arguments it was started with.
#
# Usage: hidden_proc_test.sh EXPORTER
# Exits 77 (skipped) when this system lets no user and mount namespace be
# made (unshare -rm), or no tmpfs be mounted in one.
set -uo pipefail
exporter=$(realpath "$1")
# Run by unshare in the new namespace: hides /proc, then runs the rest.
hide_proc='mount -t tmpfs none /proc && exec "$@"'
unshare -rm sh -c "$hide_proc" sh test ! -e /proc/self/cmdline 2> /dev/null ||
  { echo "SKIP: cannot start a program with an empty /proc (unshare -rm and mount -t tmpfs)"; exit 77; }
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/exporter_run.sh"
exporter_work sentrova-hidden-proc

mkdir "$work/logs"
printf '0 7/14/2023 12:32:00.190 AM\tServer\tLog opened\n0 7/14/2023 12:32:00.194 AM\tCam1    \tMOTION_A 1\n' \
  > "$work/logs/a.txt"
port=$(free_port)
address=127.0.0.1:$port
unshare -rm sh -c "$hide_proc" sh "$exporter" --logpath "$work/logs/" --telemetry.addr "$address" \
  >> "$work/exporter.out" 2>&1 &
pid=$!
wait_for_http "$port" || fail "the exporter does not answer on $address"

metrics=$(curl -s -m 10 "http://$address/metrics")
check "it reads --logpath" grep -q '^sentrova_triggers{camera="Cam1"} 1$' <<< "$metrics"
vars=$(curl -s -m 10 "http://$address/debug/vars")
expected="\"cmdline\": [\"$exporter\", \"--logpath\", \"$work/logs/\", \"--telemetry.addr\", \"$address\"]"
check "/debug/vars shows its arguments" grep -qF "$expected" <<< "$vars"
check "its start message shows the flags" grep -qF "Log Path: $work/logs/" "$work/exporter.out"
check "it runs with /proc hidden" test -d "/proc/$pid/root/proc" -a ! -e "/proc/$pid/root/proc/self"

[ "$failures" -eq 0 ] || { echo "/debug/vars: $vars"; cat "$work/exporter.out"; }
echo "$failures failed"
[ "$failures" -eq 0 ]
