#!/usr/bin/env python3
"""Runs the dashboard's own queries, as its JSON holds them, through promtool
over the history of two servers scraped every 30 s, with Grafana's variables
put in as Grafana does (both servers selected), and checks what the panels
show:

- a counting panel (Triggers, AI results, pushes, error and warning lines,
  ...) at each bar width of STEPS, evaluated once per bar as Grafana does,
  on the scrape grid and off it: every bar shows exactly the events that
  the scrapes in its own window (t - interval, t] saw, so the bars add up to
  the events written; a series shows from its first event, also one new in
  a failed scrape or after a restart; a failed scrape or failed pass moves
  nothing to another bar; a bar that holds a restart of the exporter (its
  counts come back from the newest log file) shows nothing for that server.
- "AI durations" at each bar width: every AI result shows in the bar of its
  scrape, with the longest duration of the bar per series (on the grid, a
  result exactly at a bar's start shows in the bar before it too, as
  Prometheus 2 takes both ends of a range).
- the "Servers" table: one line per selected server with the figures it
  names; the tables of error and warning texts: no placeholder row.

promtool prints what a test expression returned when it differs from the
expected one, so every expression is given an empty expectation and a
"probe" label, and its results are read back from that report.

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

JOB = "sentrova"
SERVERS = ("surveillance-server:2112", "other-server:2112")
VALUES = {"job": JOB, "instance": "(" + "|".join(SERVERS) + ")"}
SCRAPE = 30  # seconds, the kit's scrape interval
STEPS = (15, 30, 120, 300)  # bar widths, seconds
GRIDS = {"on the scrape grid": 0, "off the scrape grid": 7}
BY = re.compile(r"^sum by \(([^)]*)\) \(")
COUNTED = re.compile(r"(sentrova_\w+)\{")
# The values of the labels that a panel groups by, per series of a history.
SERIES_LABELS = {"camera": {"s1": "Porch", "s2": "Yard", "s3": "Gate"}, "type": "alert", "status": "sent"}

# Per server: scrapes, start time of the process, counts of the series
# present at the first scrape, events written before each scrape (seen by
# it when it succeeds, else by the next one that does), failed scrapes (up
# 0), failed passes (exporter_errors 1, only the process figures besides)
# and restarts (the counts of the newest log file at the new process's
# first scrape). No failed scrape falls within 15 minutes and a bar after a
# restart: for so long the restart keeps the bars from bridging a gap.
HISTORY = {
    SERVERS[0]: {
        "scrapes": 120, "start": 1000, "initial": {"s1": 3},
        "events": {2: {"s1": 1}, 5: {"s1": 1}, 9: {"s1": 1}, 11: {"s1": 2}, 12: {"s2": 1}, 13: {"s1": 1},
                   14: {"s1": 1}, 16: {"s2": 1}, 19: {"s1": 1}, 20: {"s1": 1}, 21: {"s1": 1}, 23: {"s1": 1},
                   24: {"s2": 1}, 26: {"s1": 1}, 27: {"s1": 2}, 30: {"s1": 1}, 37: {"s1": 1}, 41: {"s1": 1},
                   48: {"s2": 1}, 50: {"s1": 1}, 60: {"s1": 1}, 70: {"s1": 3}, 80: {"s1": 1}, 84: {"s3": 2},
                   90: {"s1": 1, "s3": 1}, 104: {"s1": 1}, 110: {"s3": 1}},
        "failed_scrapes": {20, *range(84, 101)}, "failed_passes": {26, 27},  # 8.5 minutes away from 84
        "restarts": {40: {"s1": 2}},  # s2, absent from the newest file, comes back at 48
    },
    SERVERS[1]: {
        "scrapes": 120, "start": 5000, "initial": {"s1": 10},
        "events": {**{k: {"s1": 1} for k in range(1, 120, 3)}, 33: {"s1": 3}, 74: {"s2": 1}, 95: {"s2": 2}},
        "failed_scrapes": {29, 72, 73}, "failed_passes": set(),
        "restarts": {30: {"s1": 4, "s2": 1}, 88: {"s1": 1}},  # the first after a failed scrape
    },
}

# The "AI durations" results: scrape -> [(server, camera, object, ms)], all of type alert.
AI_RESULTS = {
    3: [(0, "Porch", "person", 120)], 4: [(0, "Porch", "person", 80), (1, "Porch", "person", 95)],
    5: [(0, "Porch", "car", 300)], 9: [(0, "Yard", "person", 40), (0, "Porch", "person", 60)],
    10: [(1, "Porch", "person", 95)], 16: [(0, "Porch", "person", 70)], 17: [(0, "Porch", "person", 75)],
    30: [(1, "Gate", "dog", 33)], 31: [(1, "Gate", "dog", 44)], 39: [(0, "Porch", "person", 120)],
}

failures = []
VARIABLES = {}  # the dashboard's, by name


def fail(message):
    failures.append(message)


class Server:
    """A server's history as Prometheus stores it, and the events that each
    successful scrape saw (None for the first scrape of a process, whose
    counts come from the log file and not from events seen)."""

    def __init__(self, history, series):
        self.times = [k * SCRAPE for k in range(history["scrapes"])]
        self.kind, self.start, self.values, self.seen = [], [], [], []
        start, counts, pending, first = history["start"], dict(history["initial"]), {}, True
        for k in range(history["scrapes"]):
            if k in history["restarts"]:
                start, counts, pending, first = start + 1000, dict(history["restarts"][k]), {}, True
            for name, n in history["events"].get(k, {}).items():
                if name in series:
                    pending[name] = pending.get(name, 0) + n
            kind = "failed scrape" if k in history["failed_scrapes"] else (
                "failed pass" if k in history["failed_passes"] else "ok")
            self.kind.append(kind)
            self.start.append(start)
            if kind != "ok":
                self.values.append({})
                self.seen.append({})
                continue
            for name, n in pending.items():
                counts[name] = counts.get(name, 0) + n
            self.values.append({name: v for name, v in counts.items() if name in series})
            self.seen.append(None if first else pending)
            pending, first = {}, False

    def bar(self, t, step):
        """The events seen in (t - step, t] per series, or None when the
        window holds the first scrape of a process or nothing before it."""
        if t - step < 0:
            return None
        total = {}
        for k, time in enumerate(self.times):
            if t - step < time <= t:
                if self.seen[k] is None:
                    return None
                for name, n in self.seen[k].items():
                    total[name] = total.get(name, 0) + n
        return total


def tokens(samples):
    """promtool's notation of one series' samples, None where it is absent,
    with the stale marker that Prometheus writes when a series goes."""
    out, before = [], False
    for value in samples:
        if value is None:
            out.append("stale" if before else "_")
        else:
            out.append(f"{value:g}")
        before = value is not None
    return " ".join(out)


def series(name, labels):
    return name + "{" + ", ".join(f'{k}="{v}"' for k, v in sorted(labels.items())) + "}"


def target_series(server, instance, family=None, labels_of=None):
    """The input series of one server: up, the process start, the error
    flag and, given a family, the counted series."""
    target = {"instance": instance, "job": JOB}
    exported = [kind != "failed scrape" for kind in server.kind]
    out = [
        {"series": series("up", target), "values": tokens([int(e) for e in exported])},
        {"series": series("process_start_time_seconds", target),
         "values": tokens([s if e else None for s, e in zip(server.start, exported)])},
        {"series": series("sentrova_exporter_errors", dict(target, function="Sentrova")),
         "values": tokens([int(kind == "failed pass") if e else None for kind, e in zip(server.kind, exported)])},
    ]
    if family:
        for name, labels in labels_of.items():
            out.append({"series": series(family, dict(target, **labels)),
                        "values": tokens([values.get(name) for values in server.values])})
    return out


def probe(expr, name):
    return f'label_replace({expr}, "probe", "{name}", "", "")'


LABELS = re.compile(r'(\w+)="((?:[^"\\]|\\.)*)"')
SAMPLE = re.compile(r"\{([^}]*)\} ([^,\s]+)")


def run(promtool, work, tests):
    """Runs the tests (each with probes of empty expectation) and returns
    probe -> [(labels, value)] of what promtool reported."""
    path = os.path.join(work, "dashboard.test.yml")
    with open(path, "w") as f:
        yaml.safe_dump({"evaluation_interval": f"{SCRAPE}s", "tests": tests}, f, sort_keys=False)
    run = subprocess.run([promtool, "test", "rules", path], capture_output=True, text=True)
    got = {}
    for line in run.stdout.splitlines() + run.stderr.splitlines():
        line = line.strip()
        if not line.startswith("got:"):
            if "error" in line.lower() and "expr:" not in line:
                fail(f"promtool: {line}")
            continue
        for labels, value in SAMPLE.findall(line):
            labels = dict(LABELS.findall(labels))
            got.setdefault(labels.pop("probe"), []).append((labels, float(value)))
    return got


def eval_times(step, shift, end):
    t = step + shift
    while t <= end:
        yield t
        t += step


def counting_tests(where, expr, servers_for):
    """The tests of one counting query and the check of what they return."""
    by = BY.match(expr)
    families = set(COUNTED.findall(expr)) - {"sentrova_exporter_errors"}
    if not by or len(families) != 1 or "$__interval" not in expr:
        fail(f"{where}: expected 'sum by (...) (' over the family it counts, per $__interval")
        return [], None
    family = families.pop()
    grouping = [label.strip() for label in by.group(1).split(",")]
    if grouping[0] != "instance":
        fail(f"{where}: not per server: sum by ({by.group(1)})")
    extra = [label for label in grouping if label not in ("instance", "job")]
    names = ("s1", "s2", "s3") if extra else ("s1",)  # a family without labels has one series

    def labels(name):
        return {label: (SERIES_LABELS[label][name] if isinstance(SERIES_LABELS[label], dict) else
                        SERIES_LABELS[label]) for label in extra}
    labels_of = {name: labels(name) for name in names}
    servers = servers_for(names)
    input_series = [s for instance, server in servers.items()
                    for s in target_series(server, instance, family, labels_of)]
    end = max(server.times[-1] for server in servers.values())
    tests, expected = [], {}
    for step in STEPS:
        exprs = []
        body = check_dashboard.substitute(expr, VARIABLES, where, {"__interval": f"{step}s"}, VALUES)
        for grid, shift in GRIDS.items():
            for t in eval_times(step, shift, end):
                name = f"{where}|{step}|{grid}|{t}"
                exprs.append({"expr": probe(body, name), "eval_time": f"{t}s", "exp_samples": []})
                want = {}
                for instance, server in servers.items():
                    bar = server.bar(t, step)
                    want[instance] = None if bar is None else {
                        tuple(sorted(labels_of[n].items())): v for n, v in bar.items()}
                expected[name] = want
        tests.append({"name": f"{where} per {step}s", "interval": f"{SCRAPE}s", "input_series": input_series,
                      "promql_expr_test": exprs})

    def check(got):
        totals = {}  # (step, grid) -> [written, shown, in bars that hold a restart]
        for name, want in expected.items():
            _, step, grid, t = name.split("|")
            shown = got.get(name, [])
            total = totals.setdefault((step, grid), [0, 0, 0])
            for instance, bars in want.items():
                mine = {tuple(sorted((k, v) for k, v in labels.items() if k in extra)): value
                        for labels, value in shown if labels.get("instance") == instance}
                if bars is None:
                    if mine:
                        fail(f"{where} per {step}s {grid} at {t}s, {instance}: {mine} in a bar that holds a restart")
                    continue
                for key in set(bars) | set(mine):
                    if mine.get(key, 0) != bars.get(key, 0):
                        fail(f"{where} per {step}s {grid} at {t}s, {instance} {dict(key)}: "
                             f"shows {mine.get(key)}, the scrapes of the bar saw {bars.get(key, 0)}")
                total[0] += sum(bars.values())
                total[1] += sum(mine.values())
        return totals
    return tests, check


def durations_tests(where, expr):
    names = {}
    for k, results in AI_RESULTS.items():
        for server, camera, obj, ms in results:
            names.setdefault((server, camera, obj), {})[k] = ms
    scrapes = max(AI_RESULTS) + 10
    input_series = []
    for (server, camera, obj), at in names.items():
        labels = {"instance": SERVERS[server], "job": JOB, "camera": camera, "type": "alert", "object": obj,
                  "detail": f"{obj}:90%"}
        input_series.append({"series": series("sentrova_ai_duration_distinct", labels),
                             "values": tokens([at.get(k) for k in range(scrapes)])})
    tests, expected = [], {}
    for step in STEPS:
        body = check_dashboard.substitute(expr, VARIABLES, where, {"__interval": f"{step}s"}, VALUES)
        exprs = []
        for grid, shift in GRIDS.items():
            for t in eval_times(step, shift, (scrapes - 1) * SCRAPE):
                name = f"{where}|{step}|{grid}|{t}"
                exprs.append({"expr": probe(body, name), "eval_time": f"{t}s", "exp_samples": []})
                # Prometheus 2 ranges hold both ends.
                inside = [(key, ms) for key, at in names.items() for k, ms in at.items()
                          if t - step <= k * SCRAPE <= t]
                want = {}
                for (server, camera, obj), ms in inside:
                    key = (SERVERS[server], camera, obj)
                    want[key] = max(ms, want.get(key, 0))
                own = {(SERVERS[s], c, o) for (s, c, o), at in names.items() for k in at if t - step < k * SCRAPE <= t}
                expected[name] = (want, own)
        tests.append({"name": f"{where} per {step}s", "interval": f"{SCRAPE}s", "input_series": input_series,
                      "promql_expr_test": exprs})

    def check(got):
        shown = 0
        for name, (want, own) in expected.items():
            mine = {(labels["instance"], labels["camera"], labels["object"]): value for labels, value in got.get(name, [])}
            if mine != want:
                fail(f"{name}: shows {mine}, the results of the bar are {want}")
            if not own <= set(mine):
                fail(f"{name}: results {own - set(mine)} of the bar do not show")
            shown += len(own & set(mine))
        return shown
    return tests, check


# The "Servers" table at the end of a 10-minute range, over 15 minutes of
# three servers: the first with two of its three cameras down, two folders
# and 4 error lines and 3 AI-server problems in the range; the second
# restarted in the range and failing its last passes; the third not
# selected. Another job's "up" shares the first one's address.
FLEET_RANGE, FLEET_AT = "10m", "870s"
FLEET_INPUT = [
    ('up{instance="surveillance-server:2112", job="sentrova"}', "1x29"),
    ('up{instance="surveillance-server:2112", job="node"}', "0x29"),
    ('process_start_time_seconds{instance="surveillance-server:2112", job="sentrova"}', "1000x29"),
    ('sentrova_exporter_errors{function="Sentrova", instance="surveillance-server:2112", job="sentrova"}', "0x29"),
    ('sentrova_camera_status{camera="Porch", detail="object", instance="surveillance-server:2112", job="sentrova"}',
     "0x19 stale"),
    ('sentrova_camera_status{camera="Porch", detail="network retry", instance="surveillance-server:2112", '
     'job="sentrova"}', "_x20 1x9"),
    ('sentrova_camera_status{camera="Gate", detail="signal lost", instance="surveillance-server:2112", job="sentrova"}',
     "1x29"),
    ('sentrova_camera_status{camera="Yard", detail="object", instance="surveillance-server:2112", job="sentrova"}',
     "0x29"),
    ('sentrova_folder_disk_free{folder="New", instance="surveillance-server:2112", job="sentrova"}', "50e9x29"),
    ('sentrova_folder_disk_free{folder="Stored", instance="surveillance-server:2112", job="sentrova"}', "8e9x29"),
    ('sentrova_folder_used{folder="New", instance="surveillance-server:2112", job="sentrova"}', "99.5x29"),
    ('sentrova_folder_used{folder="Stored", instance="surveillance-server:2112", job="sentrova"}', "40x29"),
    ('sentrova_logerror_total{instance="surveillance-server:2112", job="sentrova"}', "5x11 7x12 9x4"),
    ('sentrova_ai_notresponding{instance="surveillance-server:2112", job="sentrova"}', "1x19 3x9"),
    ('sentrova_ai_timeout{instance="surveillance-server:2112", job="sentrova"}', "0x27 1 1"),
    ('sentrova_ai_servererror{instance="surveillance-server:2112", job="sentrova"}', "0x29"),
    ('up{instance="other-server:2112", job="sentrova"}', "1x29"),
    ('process_start_time_seconds{instance="other-server:2112", job="sentrova"}', "1000x14 2000x14"),
    ('sentrova_exporter_errors{function="Sentrova", instance="other-server:2112", job="sentrova"}', "0x27 1 1"),
    ('sentrova_camera_status{camera="Porch", detail="object", instance="other-server:2112", job="sentrova"}',
     "0x27 stale"),
    ('sentrova_folder_disk_free{folder="New", instance="other-server:2112", job="sentrova"}', "9e9x27 stale"),
    ('sentrova_folder_used{folder="New", instance="other-server:2112", job="sentrova"}', "50x27 stale"),
    ('sentrova_logerror_total{instance="other-server:2112", job="sentrova"}', "3x14 1x12 stale"),
    ('sentrova_logerror{error="Unable to write clip", instance="surveillance-server:2112", job="sentrova"}', "2x29"),
    ('sentrova_logerror{error="", instance="other-server:2112", job="sentrova"}', "0x29"),
    ('sentrova_logwarning{instance="surveillance-server:2112", job="sentrova", warning=""}', "0x29"),
    ('sentrova_logwarning{instance="other-server:2112", job="sentrova", warning="Disk slow"}', "1x29"),
    ('up{instance="elsewhere:2112", job="sentrova"}', "0x29"),
    ('sentrova_exporter_errors{function="Sentrova", instance="elsewhere:2112", job="sentrova"}', "1x29"),
]
# refId -> {server: value}; the second server shows only that it is up and
# cannot read its logs.
FLEET_EXPECTED = {
    "A": {SERVERS[0]: 1, SERVERS[1]: 1}, "B": {SERVERS[0]: 0, SERVERS[1]: 1}, "C": {SERVERS[0]: 2},
    "D": {SERVERS[0]: 8e9}, "E": {SERVERS[0]: 99.5}, "F": {SERVERS[0]: 4}, "G": {SERVERS[0]: 3},
}

# The tables of error and warning texts, without the placeholder row
# ({error=""} 0) of a server that logged none: (server, text, lines).
TEXT_TABLES = {
    "Errors since the exporter started": ("error", [(SERVERS[0], "Unable to write clip", 2)]),
    "Warnings since the exporter started": ("warning", [(SERVERS[1], "Disk slow", 1)]),
}


def text_table_tests(panel):
    label, rows = TEXT_TABLES[panel["title"]]
    where = f"{panel['title']} A"
    body = check_dashboard.substitute(panel["targets"][0]["expr"], VARIABLES, where, {}, VALUES)
    tests = [{"name": where, "interval": f"{SCRAPE}s",
              "input_series": [{"series": s, "values": v} for s, v in FLEET_INPUT],
              "promql_expr_test": [{"expr": probe(body, where), "eval_time": FLEET_AT, "exp_samples": []}]}]

    def check(got):
        shown = sorted((labels.get("instance"), labels.get(label), value) for labels, value in got.get(where, []))
        if shown != rows:
            fail(f"{where}: shows {shown}, not {rows}")
        return len(shown)
    return tests, check


def fleet_tests(panel):
    exprs, refs = [], {}
    for target in panel["targets"]:
        where = f"{panel['title']} {target['refId']}"
        body = check_dashboard.substitute(target["expr"], VARIABLES, where, {"__range": FLEET_RANGE}, VALUES)
        exprs.append({"expr": probe(body, where), "eval_time": FLEET_AT, "exp_samples": []})
        refs[where] = target["refId"]
    tests = [{"name": panel["title"], "interval": f"{SCRAPE}s",
              "input_series": [{"series": s, "values": v} for s, v in FLEET_INPUT], "promql_expr_test": exprs}]

    def check(got):
        if set(refs.values()) != set(FLEET_EXPECTED):
            fail(f"{panel['title']}: queries {sorted(refs.values())}, the test knows {sorted(FLEET_EXPECTED)}")
        for where, ref in refs.items():
            lines = got.get(where, [])
            if any(set(labels) != {"instance"} for labels, _ in lines):
                fail(f"{where}: not one line per server: {lines}")
            shown = {labels.get("instance"): value for labels, value in lines}
            if shown != FLEET_EXPECTED.get(ref):
                fail(f"{where}: shows {shown}, not {FLEET_EXPECTED.get(ref)}")
        return len(refs)
    return tests, check


def main(path, promtool):
    with open(path, encoding="utf-8") as f:
        dashboard = json.load(f)
    variables = {v["name"]: v for v in dashboard.get("templating", {}).get("list", [])}
    VARIABLES.update(variables)
    tests, checks = [], []

    def servers_for(names):
        return {instance: Server(history, names) for instance, history in HISTORY.items()}
    counting = 0
    for panel in check_dashboard.panels_of(dashboard):
        for target in panel.get("targets", []):
            where = f"{panel['title']} {target['refId']}"
            expr = target.get("expr", "")
            check_dashboard.substitute(expr, variables, where)  # reports unknown variables
            if panel["title"] == "Servers":
                if target["refId"] == "A":
                    found, check = fleet_tests(panel)
                    tests += found
                    checks.append(("fleet", panel["title"], check))
                continue
            if panel["title"] in TEXT_TABLES:
                found, check = text_table_tests(panel)
                tests += found
                checks.append(("table", panel["title"], check))
                continue
            if panel["title"] == "AI durations":
                found, check = durations_tests(where, expr)
                checks.append(("durations", where, check))
            elif "offset $__interval" in expr or "increase(" in expr:
                found, check = counting_tests(where, expr, servers_for)
                counting += 1
                if check:
                    checks.append(("counts", where, check))
            else:
                continue
            tests += found
            if panel.get("fieldConfig", {}).get("defaults", {}).get("custom", {}).get("drawStyle") not in (
                    "bars", "points"):
                fail(f"{where}: a panel of windows draws bars or points")
            if not panel.get("maxDataPoints"):
                fail(f"{where}: no maxDataPoints, so the bars are as thin as the panel's pixels")
    if not counting or {kind for kind, _, _ in checks} != {"counts", "durations", "fleet", "table"}:
        fail("the dashboard lacks counting panels, the AI durations, the Servers table or the error texts")
    with tempfile.TemporaryDirectory(prefix="sentrova-dashboard-") as work:
        got = run(promtool, work, tests)
    for kind, where, check in checks:
        if kind == "durations":
            print(f"{where}: {check(got)} results shown in their bars")
            continue
        if kind == "table":
            print(f"{where}: {check(got)} rows, none a placeholder")
            continue
        if kind == "fleet":
            print(f"{where}: {check(got)} columns of one line per server")
            continue
        for (step, grid), (written, shown, _) in sorted(check(got).items(), key=lambda i: int(i[0][0])):
            print(f"{where} per {step}s {grid}: the bars show {shown:g} of the {written} events seen outside restarts")
    failures.extend(check_dashboard.failures)
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
