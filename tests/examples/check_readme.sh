#!/usr/bin/env bash
# Runs what README.md shows on the sample logs and checks that a user sees
# what it says: the figures shown after scripts/run are in the first scrape
# of the samples as scripts/run serves them, and the "all 23" recipe, run as
# written (on a free port and in a folder of its own), prints the type lines
# of exactly the 23 gauges of the README's metrics table, without counting a
# sample twice.
#
# Usage: check_readme.sh EXPORTER TOP_DIR
set -uo pipefail
exporter=$1 top=$2
readme=$top/README.md
work=$(mktemp -d "${TMPDIR:-/tmp}/sentrova-readme.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The indented block after the marker line, without its indentation.
block() { awk -v marker="<!-- $1 -->" '$0 == marker { on = 1; next } on && /^    / { print substr($0, 5); next } on { exit }' "$readme"; }

# The figures after scripts/run.
block "figures after scripts/run" > "$work/figures"
[ -s "$work/figures" ] || fail "README.md shows no figures after scripts/run"
bash "$top/scripts/sample-logs" "$work/run-logs"
port=$(free_port)
"$exporter" --logpath "$work/run-logs/" --telemetry.addr "127.0.0.1:$port" > "$work/run.out" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null -m 2 "http://127.0.0.1:$port/debug/vars" && break; sleep 0.1; done
curl -s -m 10 "http://127.0.0.1:$port/metrics" > "$work/scrape"
kill "$pid"; wait "$pid" 2> /dev/null; pid=
while IFS= read -r line; do
  grep -qxF "$line" "$work/scrape" || fail "README.md shows '$line'; the scrape has $(grep -F "${line%% *}" "$work/scrape" | tr '\n' ' ')"
done < "$work/figures"

# The recipe, with its port, folder, program and scripts made this test's,
# and the exporter's own lines kept apart from what the recipe prints;
# before the exporter is stopped, one more scrape fetches a count that the
# recipe's line does not touch.
port=$(free_port)
block "recipe: all 23" > "$work/recipe"
grep -q 'kill %1' "$work/recipe" || fail "the recipe does not stop the exporter"
sed -e "s|bash scripts/|bash $top/scripts/|" -e "s|/tmp/sentrova-logs|$work/recipe-logs|g" \
    -e "s|^build/sentrova_exporter \(.*\) &$|$exporter --telemetry.addr 127.0.0.1:$port \1 > $work/exporter.out 2>\&1 \&|" \
    -e "s|localhost:2112|127.0.0.1:$port|g" \
    -e "s|^kill %1|curl -s 127.0.0.1:$port/metrics \| grep '^sentrova_triggers{camera=\"Cam6\"} ' > $work/cam6\nkill %1|" \
    "$work/recipe" > "$work/recipe.sh"
(cd "$work" && timeout 60 bash "$work/recipe.sh") > "$work/types" 2> "$work/recipe.err"
sed -n '/^## Metrics/,/^## /p' "$readme" | grep '^| `' | cut -d'|' -f2 | grep -o '`[a-z_]*`' | tr -d '`' |
  sed 's/^/# TYPE sentrova_/; s/$/ gauge/' | sort > "$work/expected"
[ "$(wc -l < "$work/expected")" -eq 23 ] || fail "README.md's metrics table names $(wc -l < "$work/expected") gauges"
sort "$work/types" > "$work/types.sorted"
diff "$work/expected" "$work/types.sorted" > "$work/diff" ||
  fail "the recipe prints $(wc -l < "$work/types") lines, not the 23 type lines: $(cat "$work/diff" "$work/recipe.err")"
grep -qxF 'sentrova_triggers{camera="Cam6"} 2' "$work/cam6" ||
  fail "after the recipe the sample's count reads '$(cat "$work/cam6")', not 2"

echo "$failures failed"
[ "$failures" -eq 0 ]
