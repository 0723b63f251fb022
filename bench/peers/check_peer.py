#!/usr/bin/env python3
"""Checks that the client_golang peer builds offline and serves what the exporter serves: the
exporter runs on the sample logs with a few more lines (camera names with a quote and a combining
accent, which both must write alike), its answer is saved, the peer serves that file,
and both answers must hold the same families, help texts, types, labels and values (the process_*
families aside, which each serves of itself). Exits 77, a skip, when Go or client_golang's sources
are not installed.

check_peer.py EXPORTER TOP_DIR WORK_DIR
"""
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # importing peer leaves no __pycache__ in the tree
import peer  # noqa: E402

EXTRA_LINES = (
    '0 7/14/2023 6:00:00.000 PM\tPorch"East\tAI: person:91% [10,20 200,300] 120ms\r\n'
    "0 7/14/2023 6:00:02.000 PM\tGarde\u0301n\tPush: sent to phone\r\n"
)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(command, port):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process
        except OSError:
            if process.poll() is not None:
                sys.exit(f"FAIL: {command[0]} ended: {process.stderr.read().decode(errors='replace')}")
            time.sleep(0.05)
    process.kill()
    sys.exit(f"FAIL: {command[0]} does not listen on {port}")


def scrape(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", "/metrics")
    response = connection.getresponse()
    body = response.read().decode()
    connection.close()
    return body


def main():
    exporter, top, work = sys.argv[1:4]
    reason = peer.missing()
    if reason:
        print(f"skipped: {reason}")
        return 77
    os.makedirs(work, exist_ok=True)
    binary = peer.build(os.path.join(work, "client_golang_peer"))
    with tempfile.TemporaryDirectory(prefix="sentrova-peer-") as root:
        logs = os.path.join(root, "logs")
        subprocess.run(["bash", os.path.join(top, "scripts", "sample-logs"), logs], check=True)
        with open(os.path.join(logs, "20230714_0.txt"), "a", encoding="utf-8", newline="") as f:
            f.write(EXTRA_LINES)
        port = free_port()
        process = start([exporter, "--logpath", logs + "/", "--telemetry.addr", f"127.0.0.1:{port}"], port)
        try:
            scrape(port)  # the first answer after the start holds the pass's own families
            answer = scrape(port)
        finally:
            process.kill()
            process.wait()
        for name in ('camera="Porch\\"East"', 'camera="Garde\u0301n"'):
            if name not in answer:
                print(f"FAIL: the exporter's answer lacks {name}: the fixture does not reach the peer")
                return 1
        saved = os.path.join(root, "answer.txt")
        with open(saved, "w", encoding="utf-8") as f:
            f.write(answer)
        port = free_port()
        process = start([binary, "-series", saved, "-listen", f"127.0.0.1:{port}"], port)
        try:
            served = scrape(port)
        finally:
            process.kill()
            process.wait()
    found = peer.differences(answer, served)
    for line in found:
        print(f"FAIL: {line}")
    if not any(line.startswith("process_cpu_seconds_total ") for line in served.split("\n")):
        found.append("no process collector")
        print("FAIL: the peer serves no process_cpu_seconds_total")
    families = len(peer.series(answer)[0])
    print(f"{len(found)} failed" if found else f"ok: the peer serves the exporter's {families} families alike")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
