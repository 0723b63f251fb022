#!/usr/bin/env bash
# Checks the kit's configuration of Prometheus and Alertmanager with their
# own tools: promtool accepts prometheus.yml and the two of fleet/ with their
# rule file and their file of targets (a file that is missing is only a warning to promtool, so any
# warning fails here); amtool accepts alertmanager.yml, which sends each
# severity of the alert rules to its receiver, groups by site and instance,
# and mails each alert with the full address of its runbook section.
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
# The fleet's two: the site's Prometheus in agent mode (no rules, no
# alerting) and the central one with the rules.
for config in "--agent $kit/fleet/site-prometheus.yml" "$kit/fleet/central-prometheus.yml"; do
  # shellcheck disable=SC2086 # the option and the file are two words
  output=$("$promtool" check config $config 2>&1)
  status=$?
  echo "$output"
  check "promtool accepts $config, without warning" bash -c "[ $status -eq 0 ] && ! grep -q WARNING <<< \"\$1\"" _ "$output"
done
check "the site's Prometheus takes the kit's targets file" grep -q '"../sentrova-targets.yml"' "$kit/fleet/site-prometheus.yml"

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
check "alerts are grouped by site and instance" \
  python3 -c 'import sys, yaml; sys.exit(yaml.safe_load(open(sys.argv[1]))["route"]["group_by"] != ["site", "instance"])' \
  "$kit/alertmanager.yml"

# The mail of every alert of the rules, rendered offline from sentrova.tmpl
# as Alertmanager renders it, links its runbook section at the one address
# set in the template.
check "every mail is the kit's" python3 -c '
import sys, yaml
mails = [m for r in yaml.safe_load(open(sys.argv[1]))["receivers"] for m in r.get("email_configs", [])]
sys.exit(not mails or any(m.get("html") != "{{ template \"sentrova.email.html\" . }}" for m in mails))' \
  "$kit/alertmanager.yml"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$kit/sentrova.rules.yml" > "$work/alerts.json" << 'EOF'
import json, sys, yaml
rules = [r for g in yaml.safe_load(open(sys.argv[1]))["groups"] for r in g["rules"] if "alert" in r]
alerts = [{"status": "firing", "labels": {"alertname": r["alert"], "instance": "depot-north:2112", "job": "sentrova",
                                          **r.get("labels", {})},
           "annotations": r["annotations"], "startsAt": "2027-01-03T19:00:00Z", "endsAt": "0001-01-01T00:00:00Z"}
          for r in rules]
print(json.dumps({"receiver": "surveillance-team", "status": "firing", "alerts": alerts, "groupLabels": {},
                  "commonLabels": {"instance": "depot-north:2112", "job": "sentrova"}, "commonAnnotations": {},
                  "externalURL": "http://alertmanager.example.com:9093"}))
EOF
render() { "$amtool" template render --template.glob="$kit/sentrova.tmpl" --template.text="$1" --template.data="$work/alerts.json"; }
base=$(render '{{ template "sentrova.runbook.base" }}')
mail=$(render '{{ template "sentrova.email.html" . }}')
check "the runbook's address is set once and absolute" grep -qE '^https?://[^ ]+/$' <<< "$base"
for url in $(grep -o 'runbook_url: "[^"]*"' "$kit/sentrova.rules.yml" | cut -d'"' -f2); do
  check "the mail links $base$url" grep -qF "<a href=\"$base$url\">" <<< "$mail"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
