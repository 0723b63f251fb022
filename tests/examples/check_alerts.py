#!/usr/bin/env python3
"""Checks what an operator reads of each alert: every alert rule has a
summary, a description and a runbook_url that names a section of
RUNBOOK.md, whose section says what the alert means, its likely causes,
what to check, what to do and when it resolves; every section of an alert
belongs to a rule; and every alert fires in the rule tests with the labels
instance and job kept (promtool compares the labels exactly).

Usage: check_alerts.py EXAMPLES_DIR
"""
import os
import re
import sys

import yaml

PARTS = ("Meaning.", "Likely causes.", "What to check.", "What to do.", "When it resolves.")
TARGET_LABELS = {"instance", "job"}

failures = []


def fail(message):
    failures.append(message)


def anchor(heading):
    """The anchor that Markdown renderers give a heading."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def sections(markdown):
    """Anchor -> (heading, text) of each "## " section."""
    found = {}
    for part in re.split(r"^## ", markdown, flags=re.M)[1:]:
        heading, _, text = part.partition("\n")
        found[anchor(heading)] = (heading.strip(), text)
    return found


def main(examples):
    with open(os.path.join(examples, "sentrova.rules.yml")) as f:
        rules = [r for g in yaml.safe_load(f)["groups"] for r in g["rules"] if "alert" in r]
    with open(os.path.join(examples, "RUNBOOK.md"), encoding="utf-8") as f:
        runbook = sections(f.read())
    with open(os.path.join(examples, "sentrova.rules.test.yml")) as f:
        tests = yaml.safe_load(f)["tests"]
    fired = {}  # alert -> label sets it fires with in the tests
    for test in tests:
        for case in test.get("alert_rule_test", []):
            for alert in case.get("exp_alerts", []):
                fired.setdefault(case["alertname"], []).append(set(alert.get("exp_labels", {})))

    for rule in rules:
        name, annotations = rule["alert"], rule.get("annotations", {})
        for key in ("summary", "description", "runbook_url"):
            if not str(annotations.get(key, "")).strip():
                fail(f"{name}: no {key} annotation")
        page, _, section = str(annotations.get("runbook_url", "")).partition("#")
        if page != "RUNBOOK.md" or section not in runbook:
            fail(f"{name}: runbook_url {annotations.get('runbook_url')!r} names no section of RUNBOOK.md")
        else:
            heading, text = runbook[section]
            if heading != name:
                fail(f"{name}: runbook_url names the section {heading!r}")
            for part in PARTS:
                if f"**{part}**" not in text:
                    fail(f"RUNBOOK.md, {heading}: no '{part}'")
        if not fired.get(name):
            fail(f"{name}: no rule test in which it fires")
        for labels in fired.get(name, []):
            if not TARGET_LABELS <= labels:
                fail(f"{name}: fires in a test with the labels {sorted(labels)}, without {sorted(TARGET_LABELS - labels)}")
    names = {rule["alert"] for rule in rules}
    for heading, _ in runbook.values():
        if heading.startswith("Sentrova") and heading not in names:
            fail(f"RUNBOOK.md has a section {heading!r}, which is no alert")
    print(f"{len(rules)} alerts, {len(runbook)} runbook sections checked")
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
