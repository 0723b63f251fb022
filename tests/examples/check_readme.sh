#!/usr/bin/env bash
# Runs what README.md shows on the sample logs and checks that a user sees
# what it says: the figures shown after scripts/run are in the first scrape
# of the samples as scripts/run serves them, and the "all 23" recipe, run as
# written (on a free port and in a folder of its own), prints the type lines
# of exactly the 23 gauges of the README's metrics table, without counting a
# sample twice; and that the recipe, with its port taken, stops with a
# message and prints nothing.
#
# The findings of promtool's lint of a scrape are those that README.md lists
# as expected.
#
# Usage: check_readme.sh EXPORTER TOP_DIR PROMTOOL
set -uo pipefail
exporter=$1 top=$2 promtool=$3
readme=$top/README.md
. "$(dirname "$0")/../support/checks.sh"
. "$(dirname "$0")/../support/exporter_run.sh"
exporter_work sentrova-readme

# The indented block after the marker line, without its indentation.
block() { awk -v marker="<!-- $1 -->" '$0 == marker { on = 1; next } on && /^    / { print substr($0, 5); next } on { exit }' "$readme"; }

# The figures after scripts/run.
block "figures after scripts/run" > "$work/figures"
[ -s "$work/figures" ] || fail "README.md shows no figures after scripts/run"
bash "$top/scripts/sample-logs" "$work/run-logs"
port=$(free_port)
start_exporter "$port" --logpath "$work/run-logs/" --telemetry.addr "127.0.0.1:$port" || fail "the exporter does not answer"
curl -s -m 10 "http://127.0.0.1:$port/metrics" > "$work/scrape"
stop_exporter
while IFS= read -r line; do
  grep -qxF "$line" "$work/scrape" || fail "README.md shows '$line'; the scrape has $(grep -F "${line%% *}" "$work/scrape" | tr '\n' ' ')"
done < "$work/figures"

# promtool's lint of that scrape.
block "promtool check metrics" | sed "s/^ *//" | sort > "$work/lint.expected"
[ -s "$work/lint.expected" ] || fail "README.md lists no findings of promtool check metrics"
"$promtool" check metrics < "$work/scrape" 2>&1 | sort > "$work/lint"
diff "$work/lint.expected" "$work/lint" > "$work/lint.diff" ||
  fail "promtool check metrics finds other than README.md lists: $(cat "$work/lint.diff")"

# The recipe, with its port, folder, program and scripts made this test's,
# and the exporter's own lines kept apart from what the recipe prints;
# before the exporter is stopped, one more scrape fetches a count that the
# recipe's line does not touch.
port=$(free_port)
block "recipe: all 23" > "$work/recipe"
grep -q 'kill %1' "$work/recipe" || fail "the recipe does not stop the exporter"
sed -e "s|bash scripts/|bash $top/scripts/|" -e "s|/tmp/sentrova-logs|$work/recipe-logs|g" \
    -e "s|^\( *\)build/sentrova_exporter \(.*\) &$|\1$exporter --telemetry.addr 127.0.0.1:$port \2 > $work/exporter.out 2>\&1 \&|" \
    -e "s|localhost:2112|127.0.0.1:$port|g" \
    -e "s|^\( *\)kill %1|\1curl -s 127.0.0.1:$port/metrics \| grep '^sentrova_triggers{camera=\"Cam6\"} ' > $work/cam6\n\1kill %1|" \
    "$work/recipe" > "$work/recipe.sh"
(cd "$work" && timeout 60 bash "$work/recipe.sh") > "$work/types" 2> "$work/recipe.err"
recipe_status=$?
[ "$recipe_status" -eq 0 ] || fail "the recipe ends with status $recipe_status: $(cat "$work/recipe.err")"
sed -n '/^## Metrics/,/^## /p' "$readme" | grep '^| `' | cut -d'|' -f2 | grep -o '`[a-z_]*`' | tr -d '`' |
  sed 's/^/# TYPE sentrova_/; s/$/ gauge/' | sort > "$work/expected"
[ "$(wc -l < "$work/expected")" -eq 23 ] || fail "README.md's metrics table names $(wc -l < "$work/expected") gauges"
sort "$work/types" > "$work/types.sorted"
diff "$work/expected" "$work/types.sorted" > "$work/diff" ||
  fail "the recipe prints $(wc -l < "$work/types") lines, not the 23 type lines: $(cat "$work/diff" "$work/recipe.err")"
grep -qxF 'sentrova_triggers{camera="Cam6"} 2' "$work/cam6" ||
  fail "after the recipe the sample's count reads '$(cat "$work/cam6")', not 2"

# The recipe again while an exporter listens on its port: it must stop with
# a message and status 1, not print what the other exporter serves.
bash "$top/scripts/sample-logs" "$work/other-logs"
start_exporter "$port" --logpath "$work/other-logs/" --telemetry.addr "127.0.0.1:$port" || fail "the other exporter does not answer"
rm -rf "$work/recipe-logs"
(cd "$work" && timeout 60 bash "$work/recipe.sh") > "$work/taken.out" 2> "$work/taken.err"
taken_status=$?
stop_exporter
[ "$taken_status" -eq 1 ] || fail "with its port taken the recipe ends with status $taken_status, not 1"
[ ! -s "$work/taken.out" ] || fail "with its port taken the recipe prints $(wc -l < "$work/taken.out") lines"
grep -q 'Port 2112 is taken' "$work/taken.err" || fail "with its port taken the recipe says '$(cat "$work/taken.err")'"

echo "$failures failed"
[ "$failures" -eq 0 ]
