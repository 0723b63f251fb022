#!/usr/bin/env python3
"""Runs every dashboard query that counts events (one with increase())
through promtool's unit tests, with the dashboard's variables replaced as
check_dashboard.py does, over the histories that gave a wrong picture:

- a series that is born at 1 (a new camera's first trigger) and grows to 3
  shows 1 at its first sample, then its count while the whole series lies
  in the range, then the increase;
- after a restart, with or without a failed scrape between the two
  processes, the series come back at the lower count of the newest log
  file: nothing shows while the range holds the restart, then 0;
- a failed scrape alone (its stale markers make every series look new for
  one step) shows 0, not the series' whole count.

Samples every 30 s and $__rate_interval of 2m, so that the ranges end on
samples and increase() does not extrapolate.

Usage: check_dashboard_counts.py DASHBOARD_JSON PROMTOOL
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import yaml

import check_dashboard

INSTANCE = "surveillance-server:2112"
TARGET = {"instance": INSTANCE, "job": "sentrova"}
# A value for each label that a panel groups by, so that the series has it.
LABEL_VALUES = {"camera": "Porch", "type": "alert", "status": "sent"}
BY = re.compile(r"^sum by \(([^)]*)\) \(")
COUNTED = re.compile(r"increase\((\w+)\{")

# name -> (values of up, of process_start_time_seconds and of the counted
# series, [(evaluation time, expected value or None for no sample)]).
HISTORIES = {
    "a new series from its first sample": (
        "1x40", "1000x40", "_x10 1 1 2 3 3x20",
        [("4m30s", None), ("5m", 1), ("5m30s", 1), ("6m", 2), ("6m30s", 3), ("7m", 2), ("7m30s", 2), ("8m", 1),
         ("8m30s", 0)]),
    "a restart between two scrapes": (
        "1x40", "1000x19 2000x20", "40x19 5x20",
        [("9m30s", 0), ("10m", None), ("11m", None), ("11m30s", None), ("12m", 0), ("13m", 0)]),
    "a restart with a failed scrape between": (
        "1x19 0 1x20", "1000x19 stale 2000x20", "40x19 stale 5x20",
        [("10m30s", None), ("11m", None), ("11m30s", None), ("12m", 0), ("12m30s", 0), ("13m", 0)]),
    "a failed scrape": (
        "1x19 0 1x20", "1000x19 stale 1000x20", "40x19 stale 40x20",
        [("10m", 0), ("10m30s", 0), ("11m30s", 0), ("12m", 0), ("12m30s", 0)]),
}


def selector(name, labels):
    return name + "{" + ", ".join(f'{k}="{v}"' for k, v in sorted(labels.items())) + "}"


def tests_for(where, expr):
    """The promtool tests of one query, or a failure text."""
    by, counted = BY.match(expr), set(COUNTED.findall(expr))
    if not by or len(counted) != 1:
        return None, f"{where}: expected 'sum by (...) (' over the increase of one family, got {sorted(counted)}"
    name = counted.pop()
    grouping = [label.strip() for label in by.group(1).split(",")]
    labels = dict(TARGET, **{label: LABEL_VALUES[label] for label in grouping if label not in TARGET})
    result = "{" + ", ".join(f'{label}="{labels[label]}"' for label in sorted(grouping)) + "}"
    tests = []
    for history, (up, start, values, expected) in HISTORIES.items():
        tests.append({
            "name": f"{where}: {history}",
            "interval": "30s",
            "input_series": [
                {"series": selector("up", TARGET), "values": up},
                {"series": selector("process_start_time_seconds", TARGET), "values": start},
                {"series": selector(name, labels), "values": values},
            ],
            "promql_expr_test": [{
                "expr": expr,
                "eval_time": time,
                "exp_samples": [] if value is None else [{"labels": result, "value": value}],
            } for time, value in expected],
        })
    return tests, None


def main(path, promtool):
    with open(path, encoding="utf-8") as f:
        dashboard = json.load(f)
    variables = {v["name"]: v for v in dashboard.get("templating", {}).get("list", [])}
    failures, tests = [], []
    for panel in check_dashboard.panels_of(dashboard):
        for target in panel.get("targets", []):
            if "increase(" not in target.get("expr", ""):
                continue
            where = f"panel {panel['title']!r} {target['refId']}"
            expr = check_dashboard.substitute(target["expr"], variables, where)
            found, failure = tests_for(where, expr)
            if failure:
                failures.append(failure)
            else:
                tests += found
    failures += check_dashboard.failures
    if not tests:
        failures.append("no dashboard query counts events")
    with tempfile.TemporaryDirectory(prefix="sentrova-dashboard-") as work:
        test_file = os.path.join(work, "counts.test.yml")
        with open(test_file, "w") as f:
            yaml.safe_dump({"evaluation_interval": "30s", "tests": tests}, f, sort_keys=False)
        run = subprocess.run([promtool, "test", "rules", test_file], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append("promtool test rules fails:\n" + run.stdout + run.stderr)
    print(f"{len(tests)} histories of {len(tests) // len(HISTORIES)} counting queries tested")
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
