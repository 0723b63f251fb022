#!/usr/bin/env python3
"""Speed and memory of the exporter beside `wc -l`, mtail and another build, in one run.

bench/side_by_side.py --new build/sentrova_exporter --base OTHER/build/sentrova_exporter
                      [--base-tree OTHER] [--lines 1000000] [--gib] [--tail] [--cameras 100000] [--wrk] [--dir DIR]

Prints, on one file of the realistic mix (genlog.py, page-cached, the same file for every tool):
  - the full start-up pass: from starting the exporter on a directory holding only that file
    until its port accepts a connection, median of 3, with MB/s, lines/s and the ratio to
    `wc -l` on the same file; `wc -l` (median of 3) and mtail with the same classification
    chain (chain.mtail, --one_shot, one run) beside it; the peak resident memory;
  - the same start-up pass on 1, 2 and 4 processors (taskset, on the processors idlest at that
    moment, since the machine is shared) and on all of them, both builds;
  - with --gib: the start-up pass over a log of 1 GiB on 1, 4 and 8 processors, both builds, three runs
    each: wall time (also as a multiple of `wc -l`) and the exporter's CPU time, beside that of the same
    build on one processor;
  - with --tail: a resumed scrape of a small log, with and without an unfinished last line of
    1 GiB (no line feed) behind it, median of 11 scrapes after the first, both builds;
  - at high cardinality (--cameras cameras, five series each): the time of a scrape over HTTP
    per series, text and protobuf, median of 3 scrapes; and, from bench/gathering (built beside
    the new exporter, and for the other build from the source tree given by --base-tree), the
    time and the memory of gathering and encoding per series (the peak resident memory during
    them minus that before them); the peak resident memory of the whole exporter per series,
    text, protobuf and gzip; and the Python client (prometheus_client, if the system's python3
    has it) with the same series: the time of generate_latest and its peak memory per series;
  - whether the two builds' /metrics outputs are the same, the process_* families and the
    collector-duration sample masked;
  - with --wrk: CPU per request of small-state scrapes of /metrics and of /debug/vars under
    `wrk -t4 -c16 -d10s`, and the task switches per request (voluntary context switches of all
    the exporter's threads); requests/s beside them only as a hint, it varies much between runs.
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PROTOBUF = "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def idlest_processors(count):
    """The `count` processors with the most idle time over the last 0.3 s, as a taskset list."""
    def idle():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                parts = line.split()
                if parts[0].startswith("cpu") and parts[0] != "cpu":
                    times[int(parts[0][3:])] = int(parts[4]) + int(parts[5])
        return times
    first = idle()
    time.sleep(0.3)
    second = idle()
    usable = os.sched_getaffinity(0)
    ranked = sorted((cpu for cpu in second if cpu in usable), key=lambda cpu: first.get(cpu, 0) - second[cpu])
    return ",".join(str(cpu) for cpu in ranked[:count])


class Exporter:
    """One exporter process on a log directory; start() returns once its port accepts. A binary
    ending in .exe is the Windows program, run under Wine (its process keeps the pid). `limits`
    are prlimit options (for example "--nofile=256:256") the process runs under; with
    `processors`, it runs on that many processors only."""

    def __init__(self, binary, logdir, limits=(), processors=None):
        self.binary, self.logdir, self.port, self.process = binary, logdir, free_port(), None
        self.limits = list(limits)
        self.processors = processors

    def start(self):
        command = [self.binary, "--logpath", self.logdir, "--telemetry.addr", f"127.0.0.1:{self.port}"]
        if self.binary.endswith(".exe"):
            command = ["wine"] + command
        if self.processors:
            command = ["taskset", "-c", idlest_processors(self.processors)] + command
        began = time.perf_counter()
        prefix = ["prlimit", *self.limits, "--"] if self.limits else []
        self.process = subprocess.Popen(prefix + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return time.perf_counter() - began
            except OSError:
                if self.process.poll() is not None:
                    sys.exit(f"{self.binary} ended before it listened")
                time.sleep(0.0005)

    def get(self, accept="text/plain", gzip=False):
        headers = {"Accept": accept}
        if gzip:
            headers["Accept-Encoding"] = "gzip"
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/metrics", headers=headers)
        with urllib.request.urlopen(request, timeout=600) as response:
            return response.read()

    def peak_kib(self):
        return status_kib(self.process.pid, "VmHWM")

    def stop(self):
        self.process.kill()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process:
            self.stop()


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def task_switches(pid):
    """Voluntary context switches of every thread of the process so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


PYTHON_CLIENT = """
import resource, sys, time
from prometheus_client import CollectorRegistry, Gauge, generate_latest
cameras = int(sys.argv[1])
registry = CollectorRegistry()
duration = Gauge("sentrova_ai_duration", "d", ["camera", "type", "object", "detail"], registry=registry)
count = Gauge("sentrova_ai_count", "c", ["camera", "type"], registry=registry)
status = Gauge("sentrova_camera_status", "s", ["camera", "detail"], registry=registry)
triggers = Gauge("sentrova_triggers", "t", ["camera"], registry=registry)
push = Gauge("sentrova_push_notifications", "p", ["camera", "status", "detail"], registry=registry)
for i in range(cameras):
    cam = f"Cam{i:06d}"
    duration.labels(cam, "alert", "person", str(40 + i % 60)).set(50 + i % 900)
    count.labels(cam, "alert").set(1)
    status.labels(cam, "object").set(0)
    triggers.labels(cam).set(1)
    push.labels(cam, "sent", "phone").set(1)
times = []
for _ in range(3):
    began = time.perf_counter()
    body = generate_latest(registry)
    times.append(time.perf_counter() - began)
series = sum(1 for line in body.decode().split("\\n") if line and not line.startswith("#"))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(f"{series} {sorted(times)[1]} {peak}")
"""


def python_client(cameras):
    """(series, seconds per generate_latest, peak bytes) of the Python client, or None."""
    for python in ("/usr/bin/python3", sys.executable):
        if subprocess.run([python, "-c", "import prometheus_client"], capture_output=True).returncode == 0:
            out = subprocess.run([python, "-c", PYTHON_CLIENT, str(cameras)], capture_output=True, text=True).stdout
            series, seconds, peak = out.split()
            return int(series), float(seconds), int(peak)
    return None


def run_seconds(command):
    began = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - began


def mask_text(body):
    lines = []
    for line in body.decode("utf-8", "replace").split("\n"):
        if line.startswith(("process_", "# HELP process_", "# TYPE process_")):
            continue
        if line.startswith("sentrova_collector_duration_seconds{"):
            line = line[:line.rfind(" ")] + " MASKED"
        lines.append(line)
    return "\n".join(lines)


def camera_log(path, cameras):
    """Five series per camera: an AI result (ai_duration, ai_count), a trigger (triggers), a push
    notification (push_notifications) and so a camera status (camera_status)."""
    with open(path, "w") as f:
        for i in range(cameras):
            cam = f"Cam{i:06d}"
            f.write(f"0 \t12/20/2026 1:00:00.000 AM\t{cam}\tAI: person:{40 + i % 60}% [1,2 3,4] {50 + i % 900}ms\n")
            f.write(f"0 \t12/20/2026 1:00:00.100 AM\t{cam}\tMOTION seq {i}\n")
            f.write(f"0 \t12/20/2026 1:00:00.200 AM\t{cam}\tPush: sent to phone\n")


def build_gathering_bench(tree, root):
    """bench/gathering of this tree, built against the libraries of another tree's build/."""
    src = os.path.join(tree, "build", "src")
    libs = [os.path.join(src, part, f"libsx_{part}.a") for part in sorted(os.listdir(src))
            if os.path.exists(os.path.join(src, part, f"libsx_{part}.a"))]
    binary = os.path.join(root, "gathering_bench_base")
    subprocess.run(["g++", "-O2", "-std=c++20", "-I", os.path.join(tree, "src"),
                    os.path.join(HERE, "gathering", "gathering_bench.cpp"), "-o", binary,
                    "-Wl,--start-group"] + libs + ["-Wl,--end-group", "-lre2", "-lz", "-lpthread"], check=True)
    return binary


def series_count(body):
    return sum(1 for line in body.decode("utf-8", "replace").split("\n") if line and not line.startswith("#"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--new", required=True, help="the exporter under test")
    parser.add_argument("--base", required=True, help="the exporter to compare with")
    parser.add_argument("--base-tree", help="source tree of --base, with its build/, for bench/gathering")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--gib", action="store_true", help="also the start-up pass over 1 GiB")
    parser.add_argument("--tail", action="store_true", help="also resumed scrapes beside a 1 GiB unfinished line")
    parser.add_argument("--cameras", type=int, default=100_000)
    parser.add_argument("--wrk", action="store_true", help="also CPU per request under wrk -t4 -c16")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    args = parser.parse_args()
    builds = [("base", os.path.abspath(args.base)), ("new", os.path.abspath(args.new))]

    root = tempfile.mkdtemp(prefix="sentrova-side-by-side-", dir=args.dir)
    try:
        one = os.path.join(root, "one")
        os.makedirs(one)
        log = os.path.join(one, "a.log")
        with open(log, "w") as f:
            subprocess.run([sys.executable, os.path.join(HERE, "genlog.py"), str(args.lines), "1"], stdout=f, check=True)
        size = os.path.getsize(log)
        lines = args.lines + 1
        run_seconds(["cat", log])  # page-cached from here on
        mb = size / 1e6
        print(f"realistic mix: {lines:,} lines, {mb:.1f} MB")
        print(f"{'':24} {'seconds':>9} {'MB/s':>9} {'lines/s':>12} {'x wc -l':>8} {'peak RSS':>10}")

        wc = statistics.median(run_seconds(["wc", "-l", log]) for _ in range(3))
        row = lambda name, s, rss="": print(f"{name:24} {s:9.3f} {mb / s:9.1f} {lines / s:12,.0f} {s / wc:8.1f} {rss:>10}")
        row("wc -l (median of 3)", wc)
        outputs = {}
        passes = {}
        for name, binary in builds:
            times, peaks = [], []
            for _ in range(3):
                with Exporter(binary, one + "/") as exporter:
                    times.append(exporter.start())
                    peaks.append(exporter.peak_kib())
                    outputs[name] = mask_text(exporter.get())
            passes[name] = statistics.median(times)
            row(f"{name} start-up (median 3)", passes[name], f"{max(peaks) / 1024:.1f} MB")
        if shutil.which("mtail"):
            progs = os.path.join(root, "progs")
            os.makedirs(progs)
            shutil.copy(os.path.join(HERE, "chain.mtail"), progs)
            mtail = run_seconds(["mtail", "--one_shot", "--one_shot_format=prometheus", "--progs", progs, "--logs", log])
            row("mtail --one_shot", mtail)
            print(f"new against mtail: {mtail / passes['new']:.0f}x faster")
        else:
            print("mtail: not installed")
        print(f"new against base: {passes['base'] / passes['new']:.1f}x faster")
        print(f"/metrics after the pass, masked: {'identical' if outputs['base'] == outputs['new'] else 'DIFFERENT'}")

        print("\nthe start-up pass on some processors only (median of 3, the same file)")
        for processors in (1, 2, 4):
            for name, binary in builds:
                times, peaks = [], []
                for _ in range(3):
                    with Exporter(binary, one + "/", processors=processors) as exporter:
                        times.append(exporter.start())
                        peaks.append(exporter.peak_kib())
                        outputs[name] = mask_text(exporter.get())
                row(f"{name} on {processors}", statistics.median(times), f"{max(peaks) / 1024:.1f} MB")
            print(f"{'':24} /metrics, masked: {'identical' if outputs['base'] == outputs['new'] else 'DIFFERENT'}")

        if args.gib:
            big = os.path.join(root, "big")
            os.makedirs(big)
            with open(os.path.join(big, "a.log"), "wb") as out, open(log, "rb") as part:
                data = part.read()
                while out.tell() < (1 << 30):
                    out.write(data)
            gsize = os.path.getsize(os.path.join(big, "a.log"))
            run_seconds(["cat", os.path.join(big, "a.log")])
            gwc = statistics.median(run_seconds(["wc", "-l", os.path.join(big, "a.log")]) for _ in range(3))
            print(f"\n1 GiB log ({gsize / 1e6:,.0f} MB): wc -l {gwc:.3f} s (median of 3); the start-up pass, "
                  f"three runs each, min-max: wall, as a multiple of wc -l, CPU of the exporter, CPU against "
                  f"the same build on one processor")
            one_core = {}
            span = lambda values, f="{:.2f}": f"{f.format(min(values))}-{f.format(max(values))}"
            for processors in (1, 4, 8):
                for name, binary in builds:
                    walls, cpus, peaks = [], [], []
                    for _ in range(3):
                        with Exporter(binary, big + "/", processors=processors) as exporter:
                            walls.append(exporter.start())
                            cpus.append(cpu_seconds(exporter.process.pid))
                            peaks.append(exporter.peak_kib())
                    if processors == 1:
                        one_core[name] = statistics.median(cpus)
                    extra = [(c / one_core[name] - 1) * 100 for c in cpus]
                    print(f"  {name:5} on {processors}  {span(walls)} s  {gsize / 1e6 / max(walls):,.0f}-"
                          f"{gsize / 1e6 / min(walls):,.0f} MB/s  {span([w / gwc for w in walls], '{:.1f}')}x wc -l  "
                          f"CPU {span(cpus)} s ({span(extra, '{:+.0f}')}%)  peak RSS {max(peaks) / 1024:.0f} MB")
            shutil.rmtree(big)

        if args.tail:
            print("\nresumed scrapes of a small log, median of 11 after the first")
            for label, tail in (("no unfinished line", 0), ("1 GiB unfinished line", 1 << 30)):
                tailed = os.path.join(root, "tailed")
                os.makedirs(tailed)
                path = os.path.join(tailed, "a.log")
                with open(path, "wb") as f:
                    f.write(b"0 \t12/20/2026 12:00:00.000 AM\tApp\tLog file started\n")
                    f.write(b"2 \t12/20/2026 12:00:00.001 AM\tCam1   Error 1: lost\n" * 50)
                    block = b"g" * (1 << 20)
                    for _ in range(tail >> 20):
                        f.write(block)
                run_seconds(["cat", path])
                for name, binary in builds:
                    with Exporter(binary, tailed + "/") as exporter:
                        exporter.start()
                        exporter.get()
                        times = []
                        for _ in range(11):
                            began = time.perf_counter()
                            exporter.get()
                            times.append(time.perf_counter() - began)
                        print(f"  {name:5} {label:22} {statistics.median(times) * 1e3:8.2f} ms per scrape")
                shutil.rmtree(tailed)

        many = os.path.join(root, "many")
        os.makedirs(many)
        body_log = os.path.join(root, "cameras.log")
        camera_log(body_log, args.cameras)
        print(f"\nhigh cardinality: {args.cameras:,} cameras, five series each")
        gatherers = [("new", os.path.join(os.path.dirname(os.path.abspath(args.new)), "bench", "gathering",
                                          "gathering_bench"))]
        if args.base_tree:
            gatherers.insert(0, ("base", build_gathering_bench(args.base_tree, root)))
        print("gathering and encoding in process, per series (bench/gathering):")
        for name, binary in gatherers:
            if not os.path.exists(binary):
                print(f"  {name}: {binary} not built")
                continue
            for line in subprocess.run([binary, str(args.cameras)], capture_output=True, text=True).stdout.splitlines():
                print(f"  {name:6} {line}")
        print("scrapes over HTTP, median of 3:")
        print(f"{'':6} {'format':9} {'series':>9} {'scrape s':>9} {'us/series':>10}")
        texts = {}
        for name, binary in builds:
            path = os.path.join(many, "a.log")
            with open(path, "w") as f:
                f.write("0 \t12/20/2026 12:00:00.000 AM\tApp\tLog file started\n0 \t12/20/2026 12:00:00.001 AM\tApp\tmarker\n")
            with Exporter(binary, many + "/") as exporter:
                exporter.start()
                with open(path, "a") as f, open(body_log) as lines_in:
                    f.write(lines_in.read())
                exporter.get()  # this pass classifies the camera lines
                for label, accept, gzip in (("text", "text/plain", False), ("protobuf", PROTOBUF, False),
                                            ("gzip", "text/plain", True)):
                    times = []
                    for _ in range(3):
                        began = time.perf_counter()
                        body = exporter.get(accept, gzip)
                        times.append(time.perf_counter() - began)
                    if label == "text":
                        series = series_count(body)
                        texts[name] = mask_text(body)
                    seconds = statistics.median(times)
                    # The peak of the whole process: parser state, gathering, encoding, answer.
                    print(f"{name:6} {label:9} {series:9,} {seconds:9.3f} {seconds / series * 1e6:10.2f}"
                          f" {exporter.peak_kib() * 1024 / series:10.0f} B peak RSS/series")
        print(f"text at high cardinality, masked: {'identical' if texts['base'] == texts['new'] else 'DIFFERENT'}")
        client = python_client(args.cameras)
        if client:
            series, seconds, peak = client
            print(f"Python client, the same series: {series:,} series, generate_latest {seconds:.3f} s "
                  f"({seconds / series * 1e6:.2f} us/series), peak RSS {peak / series:.0f} B/series")
        else:
            print("Python client: prometheus_client not installed")

        if args.wrk:
            if not shutil.which("wrk"):
                print("wrk: not installed")
            else:
                small = os.path.join(HERE, "..", "examples", "logs") + "/"
                print("\nsmall-state scrapes, wrk -t4 -c16 -d10s: CPU and task switches per request")
                for path in ("/metrics", "/debug/vars"):
                    for name, binary in builds:
                        with Exporter(binary, small) as exporter:
                            exporter.start()
                            pid = exporter.process.pid
                            cpu, switches = cpu_seconds(pid), task_switches(pid)
                            out = subprocess.run(["wrk", "-t4", "-c16", "-d10s", f"http://127.0.0.1:{exporter.port}{path}"],
                                                 capture_output=True, text=True).stdout
                            cpu, switches = cpu_seconds(pid) - cpu, task_switches(pid) - switches
                            rate = re.search(r"Requests/sec:\s*([\d.]+)", out)
                            total = re.search(r"(\d+) requests in", out)
                            requests = max(int(total.group(1)) if total else 0, 1)
                            print(f"  {name:5} {path:12} {cpu / requests * 1e3:.3f} ms CPU/request  "
                                  f"{switches / requests:5.1f} switches/request  "
                                  f"({float(rate.group(1)) if rate else 0:,.0f} requests/s)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
