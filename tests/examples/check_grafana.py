#!/usr/bin/env python3
"""Checks the Grafana provisioning files of the starter kit: the data
source is a Prometheus one whose scrape interval (timeInterval, the least
interval of the dashboard's bars) is the interval of the scrape job
"sentrova" in prometheus.yml, and the dashboard provider loads from a file
path that names the kit's dashboard, as README.md says to copy it.

Usage: check_grafana.py TOP_DIR
"""
import os
import sys

import yaml

failures = []


def fail(message):
    failures.append(message)


def main(top):
    kit = os.path.join(top, "examples")
    with open(os.path.join(kit, "grafana", "datasource.yml")) as f:
        datasources = yaml.safe_load(f)
    with open(os.path.join(kit, "grafana", "dashboards.yml")) as f:
        providers = yaml.safe_load(f)
    with open(os.path.join(kit, "prometheus.yml")) as f:
        jobs = {job["job_name"]: job for job in yaml.safe_load(f)["scrape_configs"]}
    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        readme = f.read()

    for name, document in (("datasource.yml", datasources), ("dashboards.yml", providers)):
        if document.get("apiVersion") != 1:
            fail(f"{name}: apiVersion {document.get('apiVersion')!r}, not 1")
    sources = datasources.get("datasources", [])
    if len(sources) != 1 or sources[0].get("type") != "prometheus" or not sources[0].get("url"):
        fail(f"datasource.yml: not one Prometheus data source with a url: {sources}")
    else:
        interval = sources[0].get("jsonData", {}).get("timeInterval")
        if interval != jobs["sentrova"]["scrape_interval"]:
            fail(f"datasource.yml: timeInterval {interval!r}, the job's scrape_interval is "
                 f"{jobs['sentrova']['scrape_interval']!r}")

    files = [p for p in providers.get("providers", []) if p.get("type") == "file"]
    if len(files) != 1:
        fail(f"dashboards.yml: {len(files)} file providers, not 1")
    else:
        path = files[0].get("options", {}).get("path", "")
        if os.path.basename(path) != "sentrova-dashboard.json":
            fail(f"dashboards.yml: the path {path!r} does not name sentrova-dashboard.json")
        if path not in readme:
            fail(f"README.md does not say to copy the dashboard to {path}")
    print(f"{len(sources)} data sources, {len(files)} dashboard providers checked")
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
