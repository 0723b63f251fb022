#!/usr/bin/env bash
# Checks the kit's configuration of Prometheus and Alertmanager with their
# own tools: promtool accepts prometheus.yml with its rule file and its file
# of targets (a file that is missing is only a warning to promtool, so any
# warning fails here); amtool accepts alertmanager.yml, which sends each
# severity of the alert rules to its receiver and groups by instance.
#
# Usage: check_alerting.sh PROMTOOL AMTOOL EXAMPLES_DIR
set -uo pipefail
promtool=$1 amtool=$2 kit=$3
. "$(dirname "$0")/../support/checks.sh"

output=$("$promtool" check config "$kit/prometheus.yml" 2>&1)
status=$?
echo "$output"
check "promtool accepts prometheus.yml" test "$status" -eq 0
check "promtool has no warning about it" bash -c "! grep -q WARNING <<< \"\$1\"" _ "$output"
check "prometheus.yml takes targets from sentrova-targets.yml" grep -q 'sentrova-targets.yml' "$kit/prometheus.yml"

check "amtool accepts alertmanager.yml" "$amtool" check-config "$kit/alertmanager.yml"
routes_to() {  # routes_to RECEIVER LABELS...
  local receiver=$1
  shift
  "$amtool" config routes test --config.file="$kit/alertmanager.yml" --verify.receivers="$receiver" "$@" > /dev/null 2>&1
}
# Each severity that the rules use goes to a receiver of its own.
for severity in $(grep -o 'severity: [a-z]*' "$kit/sentrova.rules.yml" | sort -u | cut -d' ' -f2); do
  case $severity in
    critical) receiver=on-call ;;
    warning) receiver=surveillance-team ;;
    *) receiver=unknown ;;
  esac
  check "severity $severity goes to $receiver" routes_to "$receiver" severity="$severity" instance=depot-north:2112 job=sentrova
done
check "alerts are grouped by instance" \
  python3 -c 'import sys, yaml; sys.exit(yaml.safe_load(open(sys.argv[1]))["route"]["group_by"] != ["instance"])' \
  "$kit/alertmanager.yml"

echo "$failures failed"
[ "$failures" -eq 0 ]
