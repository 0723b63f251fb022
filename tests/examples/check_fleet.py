#!/usr/bin/env python3
"""Runs the kit's fleet on loopback: one exporter over the sample logs, the
site's Prometheus of examples/fleet/ in agent mode, the central Prometheus
that receives its samples and evaluates the rules, and the kit's
Alertmanager. Checks that the central one holds the exporter's series with
the site's label, that a rule evaluated there (the camera of the sample logs
that is down) carries it, that the central one sends to the Alertmanager,
and that the Alertmanager holds back an exporter's warnings while its
SentrovaExporterDown fires, and only that exporter's.

The kit's files are used as they are, except for the addresses and, so that
the test ends in seconds, the intervals (1 s in place of 30 s).

Usage: check_fleet.py EXPORTER PROMETHEUS ALERTMANAGER TOP_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from free_port import free_port  # noqa: E402

DEADLINE_S = 60  # the agent replays its write-ahead log before it sends, a few seconds on a slow machine

failures = []


def check(what, ok):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def get(url):
    with urllib.request.urlopen(url, timeout=5) as response:
        return json.load(response)


def query(port, expr):
    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    return get(url)["data"]["result"]


def wait_for(what, probe, until):
    """Polls probe() until it returns something true or the deadline passes."""
    while True:
        try:
            found = probe()
        except OSError:
            found = None
        if found or time.monotonic() > until:
            check(what, bool(found))
            return found
        time.sleep(0.5)


def post_alerts(port, alerts):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/v2/alerts", data=json.dumps(alerts).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    urllib.request.urlopen(request, timeout=5).close()


def main(exporter, prometheus, alertmanager, top):
    kit = os.path.join(top, "examples")
    work = tempfile.mkdtemp(prefix="sentrova-fleet-")
    ports = {name: free_port() for name in ("exporter", "site", "central", "alertmanager")}
    processes = []

    def start(name, *command):
        log = open(os.path.join(work, name + ".log"), "w")
        processes.append((name, subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)))

    with open(os.path.join(kit, "fleet", "site-prometheus.yml")) as f:
        site = yaml.safe_load(f)
    job = site["scrape_configs"][0]
    job.update(scrape_interval="1s", scrape_timeout="1s", static_configs=[{"targets": [f"127.0.0.1:{ports['exporter']}"]}])
    del job["file_sd_configs"]
    site["remote_write"][0].update(url=f"http://127.0.0.1:{ports['central']}/api/v1/write",
                                   queue_config={"batch_send_deadline": "1s"})
    site_label = site["global"]["external_labels"]["site"]

    with open(os.path.join(kit, "fleet", "central-prometheus.yml")) as f:
        central = yaml.safe_load(f)
    central["global"]["evaluation_interval"] = "1s"
    central["rule_files"] = [os.path.join(kit, "fleet", path) for path in central["rule_files"]]
    central["alerting"]["alertmanagers"][0]["static_configs"] = [{"targets": [f"127.0.0.1:{ports['alertmanager']}"]}]

    for name, config in (("site", site), ("central", central)):
        with open(os.path.join(work, name + ".yml"), "w") as f:
            yaml.safe_dump(config, f)
    try:
        start("exporter", exporter, f"--telemetry.addr=127.0.0.1:{ports['exporter']}",
              "--logpath=" + os.path.join(kit, "logs") + os.sep)
        start("alertmanager", alertmanager, "--config.file=" + os.path.join(kit, "alertmanager.yml"),
              "--storage.path=" + os.path.join(work, "alertmanager"), "--cluster.listen-address=",
              f"--web.listen-address=127.0.0.1:{ports['alertmanager']}")
        start("central", prometheus, "--config.file=" + os.path.join(work, "central.yml"),
              "--storage.tsdb.path=" + os.path.join(work, "central"), "--web.enable-remote-write-receiver",
              f"--web.listen-address=127.0.0.1:{ports['central']}")
        start("site", prometheus, "--enable-feature=agent", "--config.file=" + os.path.join(work, "site.yml"),
              "--storage.agent.path=" + os.path.join(work, "site"), f"--web.listen-address=127.0.0.1:{ports['site']}")
        until = time.monotonic() + DEADLINE_S
        instance = f"127.0.0.1:{ports['exporter']}"

        series = f'sentrova_camera_status{{job="sentrova", site="{site_label}", instance="{instance}"}}'
        wait_for(f"the central Prometheus has {series}", lambda: query(ports["central"], series), until)
        check("and up, 1, with the site's label",
              [r["value"][1] for r in query(ports["central"], f'up{{site="{site_label}", instance="{instance}"}}')] == ["1"])

        def backyard_pending():
            alerts = get(f"http://127.0.0.1:{ports['central']}/api/v1/alerts")["data"]["alerts"]
            return [a for a in alerts if a["labels"].get("alertname") == "SentrovaCameraSignalLost"]

        pending = wait_for("the central Prometheus evaluates SentrovaCameraSignalLost", backyard_pending, until)
        if pending:
            check("for Backyard of the site's exporter, with its site, pending (its \"for\" is 5 minutes)",
                  [({k: a["labels"][k] for k in ("camera", "instance", "job", "site")}, a["state"]) for a in pending]
                  == [({"camera": "Backyard", "instance": instance, "job": "sentrova", "site": site_label}, "pending")])

        def alertmanager_active():
            data = get(f"http://127.0.0.1:{ports['central']}/api/v1/alertmanagers")["data"]
            return [a for a in data["activeAlertmanagers"] if f":{ports['alertmanager']}/" in a["url"]]

        wait_for("the central Prometheus sends to the Alertmanager", alertmanager_active, until)

        # One exporter that does not answer, with a warning of its own, and a
        # warning of another exporter of the same site.
        def alert(name, severity, instance):
            return {"labels": {"alertname": name, "severity": severity, "site": site_label, "instance": instance,
                               "job": "sentrova", "camera": "Backyard"}}

        down, other = "depot-north-2:2112", "depot-north-3:2112"
        post_alerts(ports["alertmanager"], [alert("SentrovaExporterDown", "critical", down),
                                            alert("SentrovaCameraSignalLost", "warning", down),
                                            alert("SentrovaCameraSignalLost", "warning", other)])

        def states():
            alerts = get(f"http://127.0.0.1:{ports['alertmanager']}/api/v2/alerts")
            found = {(a["labels"]["alertname"], a["labels"]["instance"]): a["status"]["state"] for a in alerts}
            return found if len(found) == 3 else None

        found = wait_for("the Alertmanager holds the three alerts", states, time.monotonic() + 10) or {}
        check("it suppresses the warning of the exporter that is down",
              found.get(("SentrovaCameraSignalLost", down)) == "suppressed")
        check("and not SentrovaExporterDown itself, nor another exporter's warning",
              found.get(("SentrovaExporterDown", down)) == "active"
              and found.get(("SentrovaCameraSignalLost", other)) == "active")
    finally:
        # The last started first: the site's Prometheus flushes what it holds
        # to the central one while that still runs.
        for name, process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if failures:
            for name, _ in processes:
                print(f"--- {name}.log (tail)")
                with open(os.path.join(work, name + ".log"), errors="replace") as f:
                    print("".join(f.readlines()[-15:]), end="")
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
