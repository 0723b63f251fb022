#!/usr/bin/env bash
# Checks the systemd unit of the starter kit: systemd-analyze verifies it
# without a complaint (an unknown key is only a warning there, so any output
# fails), with the program installed where ExecStart says, and the exporter
# serves with ExecStart's own arguments, the share's path taken by the
# sample logs.
#
# Usage: check_systemd_unit.sh UNIT_FILE EXPORTER TOP_DIR
# Exits 77 (skipped) when systemd-analyze is missing.
set -uo pipefail
unit=$1 exporter=$(realpath "$2") top=$3
command -v systemd-analyze > /dev/null || { echo "SKIP: no systemd-analyze"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sentrova-unit.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
program=${exec_start%% *}
arguments=${exec_start#* }
share=$(sed -n 's/^RequiresMountsFor=//p' "$unit")
[ "$program" = /usr/local/bin/sentrova_exporter ] || fail "ExecStart runs $program"
[ -n "$share" ] || fail "no RequiresMountsFor"
[[ "$arguments" == *"--logpath $share/ "* ]] || fail "ExecStart does not read the mounted share $share: $arguments"

sed "s|^ExecStart=$program|ExecStart=$exporter|" "$unit" > "$work/sentrova_exporter.service"
report=$(systemd-analyze verify "$work/sentrova_exporter.service" 2>&1)
status=$?
[ "$status" -eq 0 ] && [ -z "$report" ] || fail "systemd-analyze verify (status $status): $report"

bash "$top/scripts/sample-logs" "$work/share"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
arguments=${arguments//"$share/"/"$work/share/"}
arguments=${arguments//":2112"/"127.0.0.1:$port"}
# shellcheck disable=SC2086  # the arguments as systemd splits them: at blanks
"$exporter" $arguments > "$work/out" 2>&1 &
pid=$!
served=
for _ in $(seq 100); do
  served=$(curl -s -m 2 "http://127.0.0.1:$port/metrics") && break
  sleep 0.1
done
grep -q '^sentrova_ai_count{' <<< "$served" || { fail "the exporter with ExecStart's arguments ($arguments) serves no figures"; cat "$work/out"; }

echo "$failures failed"
[ "$failures" -eq 0 ]
