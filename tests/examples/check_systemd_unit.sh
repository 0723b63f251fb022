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
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/exporter_run.sh"
exporter_work sentrova-unit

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
port=$(free_port)
arguments=${arguments//"$share/"/"$work/share/"}
arguments=${arguments//":2112"/"127.0.0.1:$port"}
# shellcheck disable=SC2086  # the arguments as systemd splits them: at blanks
start_exporter "$port" $arguments
served=$(curl -s -m 10 "http://127.0.0.1:$port/metrics")
grep -q '^sentrova_ai_count{' <<< "$served" ||
  { fail "the exporter with ExecStart's arguments ($arguments) serves no figures"; cat "$work/exporter.out"; }

echo "$failures failed"
[ "$failures" -eq 0 ]
