#!/usr/bin/env python3
"""Checks the starter kit against what the exporter really serves: runs the
exporter on the sample logs (with one AI result written after the start, so
that every family has samples), scrapes it, and checks that every metric
and label that the alert rules and the dashboard use exists, and that every
series of the rule tests carries exactly the exporter's labels plus the
"instance" and "job" that Prometheus adds. The rules may also group by the
labels that the site's Prometheus of examples/fleet/ adds to every series.

Usage: check_names.py EXPORTER TOP_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from free_port import free_port  # noqa: E402

TARGET_LABELS = {"instance", "job"}
KEYWORDS = {"by", "without", "on", "ignoring", "group_left", "group_right", "and", "or", "unless", "bool", "offset"}
AI_RESULT = "0 7/14/2023 6:00:00.000 PM\tPorch       \tAI: person:91% [10,20 200,300] 120ms\r\n"

failures = []


def fail(message):
    failures.append(message)


def get(url):
    with urllib.request.urlopen(url, timeout=10) as response:
        return response.read().decode("utf-8")


def served_labels(exporter, top):
    """Metric name -> label names, from a scrape of the sample logs."""
    work = tempfile.mkdtemp(prefix="sentrova-kit-")
    try:
        logs = os.path.join(work, "logs")
        subprocess.run(["bash", os.path.join(top, "scripts", "sample-logs"), logs], check=True)
        port = free_port()
        with open(os.path.join(work, "out"), "w") as out:
            process = subprocess.Popen([exporter, "--logpath", logs + "/", "--telemetry.addr", f"127.0.0.1:{port}"],
                                       stdout=out, stderr=subprocess.STDOUT)
        try:
            for _ in range(100):
                try:
                    get(f"http://127.0.0.1:{port}/debug/vars")
                    break
                except OSError:
                    time.sleep(0.1)
            newest = sorted(os.listdir(logs))[-1]
            with open(os.path.join(logs, newest), "a", newline="") as f:
                f.write(AI_RESULT)
            text = get(f"http://127.0.0.1:{port}/metrics")
        finally:
            process.terminate()
            process.wait(10)
    finally:
        shutil.rmtree(work)
    labels = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = re.match(r"([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? ", line)
        labels.setdefault(match.group(1), set()).update(re.findall(r'(\w+)="', match.group(2) or ""))
    labels["up"] = set()  # Prometheus' own
    return labels


def expand_nameless(expr):
    """Writes a selector of names, {__name__=~"a|b", job="x"}, as (a{job="x"} or b{job="x"})."""
    def expand(match):
        names = match.group(2).split("|")
        matchers = re.sub(r',?\s*__name__=~"[^"]*"\s*,?\s*', ", ", match.group(1)).strip(", ")
        return "(" + " or ".join(f"{name}{{{matchers}}}" for name in names) + ")"
    return re.sub(r'(?<![\w}])\{([^}]*__name__=~"([\w|]*)"[^}]*)\}', expand, expr)


def check_expression(where, expr, labels, grouping_labels):
    expr = expand_nameless(expr)
    bare = re.sub(r'"(?:[^"\\]|\\.)*"', '""', expr)
    grouping = re.findall(r"\b(?:by|without|on|ignoring|group_left|group_right)\s*\(([^)]*)\)", bare)
    bare = re.sub(r"\b(?:by|without|on|ignoring|group_left|group_right)\s*\([^)]*\)", " ", bare)
    bare = re.sub(r"\[[^\]]*\]", " ", bare)
    bare = re.sub(r"\boffset\s+[$\w]+", " ", bare)
    names = []
    for token in re.finditer(r"([a-zA-Z_:][a-zA-Z0-9_:]*)\s*(\{[^}]*\})?(\s*\()?", bare):
        name, selector, call = token.groups()
        if name in KEYWORDS or (call and not selector):
            continue  # a keyword, a function or an aggregation
        if token.start() > 0 and re.match(r"[\d.]", bare[token.start() - 1]):
            continue  # the exponent of a number such as 20e9
        if name not in labels:
            fail(f"{where}: {name} is not served by the exporter")
            continue
        names.append(name)
        for label in re.findall(r"(\w+)\s*(?:=~|!~|!=|=)", selector or ""):
            if label not in labels[name] | TARGET_LABELS:
                fail(f"{where}: {name} has no label {label}")
    known = set().union(TARGET_LABELS, grouping_labels, *(labels[n] for n in names))
    for group in grouping:
        for label in filter(None, (l.strip() for l in group.split(","))):
            if label not in known:
                fail(f"{where}: groups by {label}, which none of {names} has")


def main(exporter, top):
    labels = served_labels(exporter, top)
    examples = os.path.join(top, "examples")
    with open(os.path.join(examples, "fleet", "site-prometheus.yml")) as f:
        site_labels = set(yaml.safe_load(f)["global"]["external_labels"])
    with open(os.path.join(examples, "sentrova.rules.yml")) as f:
        for group in yaml.safe_load(f)["groups"]:
            for rule in group["rules"]:
                check_expression(f"rule {rule.get('alert') or rule.get('record')}", rule["expr"], labels,
                                 site_labels)
    with open(os.path.join(examples, "sentrova.rules.test.yml")) as f:
        for test in yaml.safe_load(f)["tests"]:
            for series in test["input_series"]:
                match = re.fullmatch(r"(\w+)\{(.*)\}", series["series"])
                name, given = match.group(1), set(re.findall(r'(\w+)="', match.group(2)))
                if name not in labels:
                    fail(f"test {test['name']!r}: {name} is not served by the exporter")
                elif given != labels[name] | TARGET_LABELS:
                    fail(f"test {test['name']!r}: {name} has labels {sorted(given)}, "
                         f"the exporter's are {sorted(labels[name] | TARGET_LABELS)}")
    with open(os.path.join(examples, "sentrova-dashboard.json"), encoding="utf-8") as f:
        dashboard = json.load(f)
    for panel in dashboard["panels"]:
        for target in panel.get("targets", []):
            check_expression(f"panel {panel['title']!r} {target['refId']}", target["expr"], labels, set())
    for message in failures:
        print("FAIL:", message)
    print(f"{len(labels)} families served; {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
