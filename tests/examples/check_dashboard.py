#!/usr/bin/env python3
"""Checks the Grafana dashboard of the starter kit: that it is JSON for
Grafana 10 and later, that its panels are laid out and wired to the data
source variable, that every variable a query uses is defined, and, with the
variables substituted, that promtool accepts every query.

Usage: check_dashboard.py DASHBOARD_JSON PROMTOOL
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import yaml

DATASOURCE = {"type": "prometheus", "uid": "${datasource}"}
# Grafana's own variables, with a value of the kind Grafana puts in.
BUILTINS = {"__rate_interval": "2m", "__interval": "1m", "__range": "1d"}
# A value of a multi-value variable, as Grafana writes it into a regex.
VARIABLE_VALUE = "(surveillance-server:2112|other:2112)"
REFERENCE = re.compile(r"\$(\w+)|\$\{(\w+)(?::\w+)?\}")
# A job written into a query rather than the job variable.
JOB_NAME = re.compile(r'\bjob\s*=~?\s*"(?!\$job")')
AGGREGATION = re.compile(r"\b(?:sum|min|max|count|avg|topk|bottomk)\s+by\s*\(([^)]*)\)")
LABEL_VALUES = re.compile(r"^label_values\((.*),\s*(\w+)\)$", re.S)

failures = []


def fail(message):
    failures.append(message)


def panels_of(dashboard):
    for panel in dashboard.get("panels", []):
        yield panel
        yield from panel.get("panels", [])  # the panels of a collapsed row


def substitute(expr, variables, where, builtins=None, values=None):
    """The query as Grafana sends it: builtins and values (by variable name)
    default to the values above."""
    builtins = BUILTINS if builtins is None else builtins

    def value(match):
        name = match.group(1) or match.group(2)
        if name in builtins:
            return builtins[name]
        if name in variables:
            return (values or {}).get(name, VARIABLE_VALUE)
        fail(f"{where}: the query uses ${name}, which the dashboard does not define")
        return match.group(0)
    return REFERENCE.sub(value, expr)


def check_servers(where, target):
    """With several servers selected, a query keeps them apart and names
    them, and it selects the job through the variable."""
    expr = target["expr"]
    if JOB_NAME.search(expr):
        fail(f"{where}: names a job instead of $job")
    if 'instance=~"$instance"' not in expr:
        fail(f"{where}: does not select instance=~\"$instance\"")
    for grouping in AGGREGATION.findall(expr):
        if "instance" not in [label.strip() for label in grouping.split(",")]:
            fail(f"{where}: 'by ({grouping})' merges the servers")
    legend = target.get("legendFormat", "")
    if target.get("format") != "table" and legend != "__auto" and "{{instance}}" not in legend:
        fail(f"{where}: the legend {legend!r} does not name the instance")


def main(path, promtool):
    with open(path, encoding="utf-8") as f:
        dashboard = json.load(f)
    if not isinstance(dashboard.get("schemaVersion"), int) or dashboard["schemaVersion"] < 38:
        fail(f"schemaVersion {dashboard.get('schemaVersion')!r}: Grafana 10 needs 38 or later")
    for key in ("uid", "title"):
        if not dashboard.get(key):
            fail(f"the dashboard has no {key}")

    variables = {v["name"]: v for v in dashboard.get("templating", {}).get("list", [])}
    if "job" not in variables or "$job" not in str(variables.get("instance", {}).get("query")):
        fail("no variable 'job' that the variable 'instance' lists the instances of")
    if variables.get("datasource", {}).get("type") != "datasource" or variables["datasource"].get("query") != "prometheus":
        fail("no data source variable 'datasource' of type prometheus")
    queries = []  # (where, expression)
    for name, variable in variables.items():
        if variable["type"] != "query":
            continue
        if variable.get("datasource") != DATASOURCE:
            fail(f"variable {name}: data source is {variable.get('datasource')!r}")
        query = variable["query"]["query"] if isinstance(variable["query"], dict) else variable["query"]
        match = LABEL_VALUES.match(query)
        queries.append((f"variable {name}", match.group(1) if match else query))

    ids = set()
    cells = {}
    for panel in panels_of(dashboard):
        where = f"panel {panel.get('id')} {panel.get('title')!r}"
        if panel.get("id") in ids:
            fail(f"{where}: the id is used twice")
        ids.add(panel.get("id"))
        grid = panel.get("gridPos", {})
        if not (0 < grid.get("w", 0) and grid.get("x", -1) >= 0 and grid["x"] + grid["w"] <= 24 and grid.get("h", 0) > 0):
            fail(f"{where}: gridPos {grid} does not fit the 24 columns")
            continue
        for column in range(grid["x"], grid["x"] + grid["w"]):
            for line in range(grid["y"], grid["y"] + grid["h"]):
                if (column, line) in cells:
                    fail(f"{where}: overlaps {cells[(column, line)]}")
                    break
                cells[(column, line)] = where
        if panel["type"] == "row":
            continue
        if panel.get("datasource") != DATASOURCE:
            fail(f"{where}: data source is {panel.get('datasource')!r}")
        targets = panel.get("targets", [])
        if not targets:
            fail(f"{where}: no query")
        refs = [t.get("refId") for t in targets]
        if len(set(refs)) != len(refs):
            fail(f"{where}: refIds {refs} repeat")
        for target in targets:
            if target.get("datasource") != DATASOURCE:
                fail(f"{where} {target.get('refId')}: data source is {target.get('datasource')!r}")
            if not target.get("expr", "").strip():
                fail(f"{where} {target.get('refId')}: empty query")
                continue
            queries.append((f"{where} {target['refId']}", target["expr"]))
            check_servers(f"{where} {target['refId']}", target)
        for transformation in panel.get("transformations", []):
            if transformation.get("options", {}).get("excludeByName", {}).get("instance"):
                fail(f"{where}: its table hides the instance")

    rules = []
    for n, (where, expr) in enumerate(queries):
        rules.append({"record": f"dashboard:query_{n}", "expr": substitute(expr, variables, where)})
    with tempfile.NamedTemporaryFile("w", suffix=".yml", delete=False) as f:
        yaml.safe_dump({"groups": [{"name": "dashboard", "rules": rules}]}, f, sort_keys=False)
        rules_file = f.name
    try:
        checked = subprocess.run([promtool, "check", "rules", rules_file], capture_output=True, text=True)
    finally:
        os.unlink(rules_file)
    if checked.returncode != 0:
        fail("promtool refuses a query:\n" + checked.stdout + checked.stderr)
        for n, (where, _) in enumerate(queries):
            print(f"dashboard:query_{n} is {where}")
    print(f"{len(queries)} queries of {len(ids)} panels checked")
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
