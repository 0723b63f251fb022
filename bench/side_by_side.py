#!/usr/bin/env python3
"""Speed and memory of the exporter beside its client_golang peer, `wc -l`, mtail and another build,
in one run.

bench/side_by_side.py --new build/sentrova_exporter --ports 20000-20100
                      [--base OTHER/build/sentrova_exporter [--base-tree OTHER]] [--runs 3]
                      [--lines 1000000] [--gib] [--tail] [--cameras 100000] [--wrk] [--wrk-seconds 5]
                      [--no-peer] [--dir DIR]

Every server it starts (the exporters, the peer, mtail) listens on 127.0.0.1 on a port of the
range --ports, each port checked free as it is taken. A figure taken in several runs is printed as
the range of those runs, min-max (--runs, 3). Without --base, only --new is measured.

Prints, on one file of the realistic mix (genlog.py, page-cached, the same file for every tool):
  - the full start-up pass: from starting the exporter on a directory holding only that file
    until its port accepts a connection, with MB/s, the ratio to `wc -l` on the same file, the
    CPU time of the process by then, the processors it kept busy on average (CPU over wall) and
    its peak resident memory; `wc -l` and, in one run, mtail with the same classification chain
    (chain.mtail, --one_shot) beside it;
  - the same start-up pass on 1, 2 and 4 processors (taskset, on the processors idlest at that
    moment, since the machine is shared);
  - with --gib: the start-up pass over a log of 1 GiB, on 1, 2, 4 and 8 processors and on all, and
    the CPU time of each beside that of the pass on one processor;
  - with --tail: a resumed scrape of a small log, with and without an unfinished last line of
    1 GiB (no line feed) behind it, median of 11 scrapes after the first;
  - at high cardinality (--cameras cameras, five series each): the time of a scrape over HTTP
    per series, text and protobuf, median of 3 scrapes; and, from bench/gathering (built beside
    the new exporter, and for the other build from the source tree given by --base-tree), the
    time and the memory of gathering and encoding per series (the peak resident memory during
    them minus that before them); the peak resident memory of the whole exporter per series,
    text, protobuf and gzip; and the Python client (prometheus_client, if the system's python3
    has it) with the same series: the time of generate_latest and its peak memory per series;
  - whether the two builds' /metrics outputs are the same, the process_* families and the
    collector-duration sample masked;
  - beside the client_golang peer (bench/peers/: client_golang's registry and promhttp, the series
    as const metrics of one collector, and the process collector; built offline from Debian's
    packages, `bash scripts/bootstrap bench`), unless --no-peer: at the sample state (59 series),
    25,000 cameras (125,021) and 100,000 cameras (500,021), the CPU time and the wall time per
    scrape over one kept-alive connection and the peak resident memory during those scrapes, of
    the exporter and of the peer serving the series of the exporter's own answer (checked to be
    the same families, help texts, labels and values);
  - with --wrk: CPU per request (user and system) of small scrapes, the sample state, of the
    exporter's /metrics and /debug/vars and the peer's /metrics, under `wrk -t4 -c16` and over one
    connection (`wrk -t1 -c1`), --wrk-seconds each, and the task switches per request (voluntary
    context switches of all the server's threads); requests/s beside them only as a hint, it
    varies much between runs.
"""
import argparse
import http.client
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # importing the peer's module leaves no __pycache__ in the tree
sys.path.insert(0, os.path.join(HERE, "peers"))
import peer  # noqa: E402

PROTOBUF = "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Ports:
    """Loopback ports taken in turn from the range FIRST-LAST, each one free when it is taken."""

    def __init__(self, text):
        first, _, last = text.partition("-")
        self.first, self.last = int(first), int(last or first)
        if not 0 < self.first <= self.last < 65536:
            raise ValueError(f"not a port range: {text}")
        self.following = self.first

    def take(self):
        for _ in range(self.last - self.first + 1):
            port = self.following
            self.following = port + 1 if port < self.last else self.first
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    pass
        sys.exit(f"no free port in {self.first}-{self.last}")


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


class Server:
    """A process that serves HTTP on a loopback port; start() returns once the port accepts, with
    the seconds that took. `limits` are prlimit options (for example "--nofile=256:256") the
    process runs under; with `processors`, it runs on that many processors only. get() asks over
    one connection that it keeps alive, as Prometheus does."""

    def __init__(self, command, port, limits=(), processors=None):
        self.command, self.port, self.process, self.connection = command, port, None, None
        self.limits = list(limits)
        self.processors = processors

    def start(self):
        command = list(self.command)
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
                    sys.exit(f"{self.command[0]} ended before it listened")
                time.sleep(0.0005)

    def get(self, accept="text/plain", gzip=False, path="/metrics"):
        headers = {"Accept": accept}
        if gzip:
            headers["Accept-Encoding"] = "gzip"
        if self.connection is None:
            self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        self.connection.request("GET", path, headers=headers)
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200:
            sys.exit(f"{self.command[0]}: {path} answered {response.status}")
        return body

    def peak_kib(self):
        return status_kib(self.process.pid, "VmHWM")

    def reset_peak(self):
        """Makes the peak resident memory the present one, so that the next peak_kib() is the peak
        from now on."""
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as f:
            f.write("5")

    def stop(self):
        if self.connection:
            self.connection.close()
        self.process.kill()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process:
            self.stop()


class Exporter(Server):
    """One exporter process on a log directory. A binary ending in .exe is the Windows program,
    run under Wine (its process keeps the pid)."""

    def __init__(self, binary, logdir, limits=(), processors=None, port=None):
        port = port or free_port()
        command = [binary, "--logpath", logdir, "--telemetry.addr", f"127.0.0.1:{port}"]
        if binary.endswith(".exe"):
            command = ["wine"] + command
        super().__init__(command, port, limits, processors)
        self.binary, self.logdir = binary, logdir


class Peer(Server):
    """The client_golang peer serving the series of a text-format answer saved in a file."""

    def __init__(self, binary, series_file, port):
        super().__init__([binary, "-series", series_file, "-listen", f"127.0.0.1:{port}"], port)


def cpu_split(pid):
    """(user, system) CPU seconds of the process so far, its ended threads included."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / ticks, int(fields[12]) / ticks


def cpu_seconds(pid):
    return sum(cpu_split(pid))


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


def span(values, digits=None):
    """The range of the runs' values, min-max, or one value when they print alike; without
    `digits`, with three significant digits or more."""
    if digits is None:
        top = max(abs(v) for v in values)
        digits = 3 if top < 1 else 2 if top < 10 else 1 if top < 100 else 0
    low, high = f"{min(values):,.{digits}f}", f"{max(values):,.{digits}f}"
    return low if low == high else f"{low}-{high}"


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


def pass_runs(binary, logdir, runs, ports, processors=None):
    """Start-up passes of one build over one log directory: per run (seconds, CPU seconds, peak
    resident KiB), and the masked /metrics after the last."""
    results, output = [], None
    for _ in range(runs):
        with Exporter(binary, logdir, processors=processors, port=ports.take()) as exporter:
            seconds = exporter.start()
            results.append((seconds, cpu_seconds(exporter.process.pid), exporter.peak_kib()))
            output = mask_text(exporter.get())
    return results, output


def pass_row(name, results, mb, wc):
    seconds = [r[0] for r in results]
    cpu = [r[1] for r in results]
    print(f"{name:24} {span(seconds, 3):>13} {span([mb / s for s in seconds], 0):>11} "
          f"{span([s / w for s, w in zip(seconds, wc)], 1):>9} {span(cpu, 2):>11} "
          f"{span([c / s for c, s in zip(cpu, seconds)], 1):>9} {span([r[2] / 1024 for r in results], 0):>9} MB")


PASS_HEADER = f"{'':24} {'seconds':>13} {'MB/s':>11} {'x wc -l':>9} {'CPU s':>11} {'busy':>9} {'peak RSS':>12}"


def startup_section(args, builds, ports, root, log):
    size = os.path.getsize(log)
    mb = size / 1e6
    logdir = os.path.dirname(log) + "/"
    print(f"realistic mix: {args.lines + 1:,} lines, {mb:.1f} MB; ranges of {args.runs} runs; busy: CPU over wall")
    print(PASS_HEADER)
    wc = [run_seconds(["wc", "-l", log]) for _ in range(args.runs)]
    print(f"{'wc -l':24} {span(wc, 3):>13} {span([mb / s for s in wc], 0):>11}")
    outputs = {}
    for name, binary in builds:
        results, outputs[name] = pass_runs(binary, logdir, args.runs, ports)
        pass_row(f"{name} start-up", results, mb, wc)
    if shutil.which("mtail"):
        progs = os.path.join(root, "progs")
        os.makedirs(progs)
        shutil.copy(os.path.join(HERE, "chain.mtail"), progs)
        # In one-shot mode mtail still listens, so on a port of the range.
        mtail = run_seconds(["mtail", "--one_shot", "--one_shot_format=prometheus", "--progs", progs, "--logs", log,
                             "--address", "127.0.0.1", "--port", str(ports.take())])
        print(f"{'mtail --one_shot (1 run)':24} {mtail:13.3f} {mb / mtail:11,.1f} "
              f"{mtail / statistics.median(wc):9,.0f}")
    else:
        print("mtail: not installed")
    if len(builds) == 2:
        print(f"/metrics after the pass, masked: {'identical' if outputs['base'] == outputs['new'] else 'DIFFERENT'}")

    print("\nthe start-up pass on some processors only (the same file)")
    print(PASS_HEADER)
    for processors in (1, 2, 4):
        for name, binary in builds:
            results, outputs[name] = pass_runs(binary, logdir, args.runs, ports, processors)
            pass_row(f"{name} on {processors}", results, mb, wc)
        if len(builds) == 2:
            print(f"{'':24} /metrics, masked: {'identical' if outputs['base'] == outputs['new'] else 'DIFFERENT'}")


def gib_section(args, builds, ports, root, log):
    big = os.path.join(root, "big")
    os.makedirs(big)
    path = os.path.join(big, "a.log")
    with open(path, "wb") as out, open(log, "rb") as part:
        data = part.read()
        while out.tell() < (1 << 30):
            out.write(data)
    mb = os.path.getsize(path) / 1e6
    run_seconds(["cat", path])
    wc = [run_seconds(["wc", "-l", path]) for _ in range(args.runs)]
    print(f"\n1 GiB log ({mb:,.0f} MB), ranges of {args.runs} runs")
    print(PASS_HEADER)
    print(f"{'wc -l':24} {span(wc, 3):>13} {span([mb / s for s in wc], 0):>11}")
    for name, binary in builds:
        one_core = None
        for processors in (1, 2, 4, 8, None):
            results, _ = pass_runs(binary, big + "/", args.runs, ports, processors)
            pass_row(f"{name} on {processors or 'all'}", results, mb, wc)
            if one_core is None:
                one_core = [r[1] for r in results]
            else:
                extra = [r[1] / one - 1 for r, one in zip(results, one_core)]
                sign = "+" if min(extra) >= 0 else ""
                print(f"{'':24} CPU over the pass on 1: {sign}{span([e * 100 for e in extra], 0)}%")
    shutil.rmtree(big)


def tail_section(builds, ports, root):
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
            with Exporter(binary, tailed + "/", port=ports.take()) as exporter:
                exporter.start()
                exporter.get()
                times = []
                for _ in range(11):
                    began = time.perf_counter()
                    exporter.get()
                    times.append(time.perf_counter() - began)
                print(f"  {name:8} {label:22} {statistics.median(times) * 1e3:8.2f} ms per scrape")
        shutil.rmtree(tailed)


MARKER = "0 \t12/20/2026 12:00:00.000 AM\tApp\tLog file started\n0 \t12/20/2026 12:00:00.001 AM\tApp\tmarker\n"


def started_on_cameras(exporter, camera_lines):
    """Starts the exporter on its empty log directory, then gives it the lines of camera_lines and
    scrapes once, so that this first scrape after the start classifies them."""
    path = os.path.join(exporter.logdir, "a.log")
    with open(path, "w") as f:
        f.write(MARKER)
    exporter.start()
    with open(path, "a") as f, open(camera_lines) as lines_in:
        f.write(lines_in.read())
    exporter.get()


def formats_section(args, builds, ports, root):
    many = os.path.join(root, "many")
    os.makedirs(many)
    body_log = os.path.join(root, "cameras.log")
    camera_log(body_log, args.cameras)
    print(f"\nhigh cardinality: {args.cameras:,} cameras, five series each")
    tested = builds[-1][1]
    gatherers = [(builds[-1][0], os.path.join(os.path.dirname(tested), "bench", "gathering", "gathering_bench"))]
    if args.base_tree and len(builds) == 2:
        gatherers.insert(0, ("base", build_gathering_bench(args.base_tree, root)))
    print("gathering and encoding in process, per series (bench/gathering):")
    for name, binary in gatherers:
        if not os.path.exists(binary):
            print(f"  {name}: {binary} not built")
            continue
        for line in subprocess.run([binary, str(args.cameras)], capture_output=True, text=True).stdout.splitlines():
            print(f"  {name:8} {line}")
    print("scrapes over HTTP, median of 3:")
    print(f"{'':8} {'format':9} {'series':>9} {'scrape s':>9} {'us/series':>10}")
    texts = {}
    for name, binary in builds:
        with Exporter(binary, many + "/", port=ports.take()) as exporter:
            started_on_cameras(exporter, body_log)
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
                print(f"{name:8} {label:9} {series:9,} {seconds:9.3f} {seconds / series * 1e6:10.2f}"
                      f" {exporter.peak_kib() * 1024 / series:10.0f} B peak RSS/series")
    if len(builds) == 2:
        print(f"text at high cardinality, masked: {'identical' if texts['base'] == texts['new'] else 'DIFFERENT'}")
    client = python_client(args.cameras)
    if client:
        series, seconds, peak = client
        print(f"Python client, the same series: {series:,} series, generate_latest {seconds:.3f} s "
              f"({seconds / series * 1e6:.2f} us/series), peak RSS {peak / series:.0f} B/series")
    else:
        print("Python client: prometheus_client not installed")


class Answers:
    """The answers of the exporter under test, saved for the peer to serve: the sample state (a copy
    of examples/logs, as scripts/sample-logs makes it) or CAMERAS cameras of camera_log. The answer
    is that of the second scrape, once the first has classified the lines."""

    def __init__(self, binary, ports, root):
        self.binary, self.ports, self.root, self.files = binary, ports, root, {}

    def logdir(self, cameras):
        """A new log directory for an exporter of that state; the cameras' lines are given to it by
        started()."""
        logdir = tempfile.mkdtemp(prefix="logs-", dir=self.root)
        if not cameras:
            subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "sample-logs"), logdir], check=True)
        return logdir + "/"

    def started(self, exporter, cameras):
        if cameras:
            lines = os.path.join(self.root, f"cameras-{cameras}.log")
            if not os.path.exists(lines):
                camera_log(lines, cameras)
            started_on_cameras(exporter, lines)
        else:
            exporter.start()
            exporter.get()

    def file(self, cameras):
        if cameras not in self.files:
            with Exporter(self.binary, self.logdir(cameras), port=self.ports.take()) as exporter:
                self.started(exporter, cameras)
                path = os.path.join(self.root, f"answer-{cameras}.txt")
                with open(path, "wb") as f:
                    f.write(exporter.get())
            self.files[cameras] = path
        return self.files[cameras]


def scrapes(server, count):
    """`count` scrapes over one connection after a first one: (CPU seconds per scrape, median wall
    seconds, peak resident KiB during them, series)."""
    body = server.get()
    server.reset_peak()
    pid = server.process.pid
    cpu = cpu_seconds(pid)
    walls = []
    for _ in range(count):
        began = time.perf_counter()
        body = server.get()
        walls.append(time.perf_counter() - began)
    return (cpu_seconds(pid) - cpu) / count, statistics.median(walls), server.peak_kib(), series_count(body)


PEER_SIZES = (("the sample state", 0, 2000), ("25,000 cameras", 25_000, 20), ("100,000 cameras", 100_000, 6))


def peer_section(args, builds, ports, root, answers, peer_binary):
    print(f"\nbeside the client_golang peer, the same series: per scrape over one connection, ranges of "
          f"{args.runs} runs (each with its own processes); peak RSS during those scrapes")
    print(f"{'':26} {'series':>8} {'CPU ms':>15} {'wall ms':>15} {'wall us/series':>15} {'peak RSS MB':>12}")
    for label, cameras, count in PEER_SIZES:
        answer = answers.file(cameras)
        with open(answer, encoding="utf-8") as f:
            answer_text = f.read()
        results = {name: [] for name, _ in builds + [("peer", None)]}
        for run in range(args.runs):
            for name, binary in builds:
                with Exporter(binary, answers.logdir(cameras), port=ports.take()) as exporter:
                    answers.started(exporter, cameras)
                    results[name].append(scrapes(exporter, count))
            with Peer(peer_binary, answer, ports.take()) as server:
                server.start()
                if run == 0:
                    found = peer.differences(answer_text, server.get().decode("utf-8"))
                    if found:
                        sys.exit("the peer serves other series than the exporter:\n  " + "\n  ".join(found))
                results["peer"].append(scrapes(server, count))
        print(f"{label}, {count} scrapes a run (the peer's families, help texts, labels and values checked)")
        for name, rows in results.items():
            cpu, wall, peak, series = zip(*rows)
            print(f"  {name:24} {series[0]:8,} {span([c * 1e3 for c in cpu]):>15} {span([w * 1e3 for w in wall]):>15} "
                  f"{span([w / s * 1e6 for w, s in zip(wall, series)], 2):>15} {span([p / 1024 for p in peak], 0):>12}")
        ours = results[builds[-1][0]]
        print(f"  {builds[-1][0]} over the peer: CPU {span([o[0] / p[0] for o, p in zip(ours, results['peer'])], 2)}x, "
              f"wall {span([o[1] / p[1] for o, p in zip(ours, results['peer'])], 2)}x")


def wrk(server, path, threads, connections, seconds):
    """(user, system CPU seconds per request, task switches per request, requests/s) of the server
    under wrk."""
    pid = server.process.pid
    (user, system), switches = cpu_split(pid), task_switches(pid)
    out = subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s",
                          f"http://127.0.0.1:{server.port}{path}"], capture_output=True, text=True).stdout
    (user_after, system_after), switches = cpu_split(pid), task_switches(pid) - switches
    total = re.search(r"(\d+) requests in", out)
    rate = re.search(r"Requests/sec:\s*([\d.]+)", out)
    requests = max(int(total.group(1)) if total else 0, 1)
    return ((user_after - user) / requests, (system_after - system) / requests, switches / requests,
            float(rate.group(1)) if rate else 0.0)


def wrk_section(args, builds, ports, answers, peer_binary):
    loads = ((4, 16), (1, 1))
    print(f"\nsmall scrapes (the sample state) under wrk, {args.wrk_seconds} s each, ranges of {args.runs} runs: "
          "CPU per request of the server, task switches per request")
    results = {}
    for _ in range(args.runs):
        for name, binary in builds:
            with Exporter(binary, answers.logdir(0), port=ports.take()) as exporter:
                answers.started(exporter, 0)
                for path in ("/metrics", "/debug/vars"):
                    for threads, connections in loads:
                        results.setdefault((name, path, connections), []).append(
                            wrk(exporter, path, threads, connections, args.wrk_seconds))
        if peer_binary:
            with Peer(peer_binary, answers.file(0), ports.take()) as server:
                server.start()
                for threads, connections in loads:
                    results.setdefault(("peer", "/metrics", connections), []).append(
                        wrk(server, "/metrics", threads, connections, args.wrk_seconds))
    print(f"{'':34} {'CPU us/request':>15} {'user':>11} {'system':>11} {'switches':>10} {'requests/s':>16}")
    for (name, path, connections), rows in results.items():
        user, system, switches, rate = zip(*rows)
        threads = 4 if connections == 16 else 1
        print(f"  {name:8} {path:12} -t{threads} -c{connections:<4} "
              f"{span([(u + s) * 1e6 for u, s in zip(user, system)], 0):>15} {span([u * 1e6 for u in user], 0):>11} "
              f"{span([s * 1e6 for s in system], 0):>11} {span(switches, 1):>10} {span(rate, 0):>16}")
    tested = builds[-1][0]
    for _, connections in loads:
        def per_request(key):
            return [u + s for u, s, _, _ in results[key]]
        scrape = per_request((tested, "/metrics", connections))
        line = (f"  -c{connections}: {tested} /metrics over its /debug/vars "
                f"{span([m / d for m, d in zip(scrape, per_request((tested, '/debug/vars', connections)))], 1)}x")
        if peer_binary:
            line += (f", over the peer's /metrics "
                     f"{span([m / p for m, p in zip(scrape, per_request(('peer', '/metrics', connections)))], 2)}x")
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--new", required=True, help="the exporter under test")
    parser.add_argument("--base", help="an exporter to compare with")
    parser.add_argument("--base-tree", help="source tree of --base, with its build/, for bench/gathering")
    parser.add_argument("--ports", required=True, type=Ports, help="loopback ports to listen on, FIRST-LAST")
    parser.add_argument("--runs", type=int, default=3, help="runs of each figure shown as a range")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--gib", action="store_true", help="also the start-up pass over 1 GiB")
    parser.add_argument("--tail", action="store_true", help="also resumed scrapes beside a 1 GiB unfinished line")
    parser.add_argument("--cameras", type=int, default=100_000)
    parser.add_argument("--wrk", action="store_true", help="also CPU per request of small scrapes under wrk")
    parser.add_argument("--wrk-seconds", type=int, default=5)
    parser.add_argument("--no-peer", action="store_true", help="without the client_golang peer")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    args = parser.parse_args()
    builds = [("exporter", os.path.abspath(args.new))]
    if args.base:
        builds = [("base", os.path.abspath(args.base)), ("new", os.path.abspath(args.new))]
    ports = args.ports

    root = tempfile.mkdtemp(prefix="sentrova-side-by-side-", dir=args.dir)
    try:
        peer_binary = None
        if not args.no_peer:
            reason = peer.missing()
            if reason:
                print(f"the client_golang peer: {reason}")
            else:
                peer_binary = peer.build(os.path.join(root, "peer", "client_golang_peer"))
        one = os.path.join(root, "one")
        os.makedirs(one)
        log = os.path.join(one, "a.log")
        with open(log, "w") as f:
            subprocess.run([sys.executable, os.path.join(HERE, "genlog.py"), str(args.lines), "1"], stdout=f, check=True)
        run_seconds(["cat", log])  # page-cached from here on
        startup_section(args, builds, ports, root, log)
        if args.gib:
            gib_section(args, builds, ports, root, log)
        if args.tail:
            tail_section(builds, ports, root)
        formats_section(args, builds, ports, root)
        answers = Answers(builds[-1][1], ports, root)
        if peer_binary:
            peer_section(args, builds, ports, root, answers, peer_binary)
        if args.wrk:
            if shutil.which("wrk"):
                wrk_section(args, builds, ports, answers, peer_binary)
            else:
                print("wrk: not installed")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
