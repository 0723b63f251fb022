#!/usr/bin/env python3
"""What hostile clients cost exporter builds, side by side in one run, row by row.

bench/hostile_http.py [--cameras 100000] [--as-limit-gib 4] [--rows abcdefghijnqrsu] [--dir DIR] NAME=PROGRAM...

Each row runs on every program in turn, each on a fresh process:
  a. 300 connections that connect and reset (SO_LINGER 0) before a request: does a scrape still
     answer 200? (small state)
  b. 40 clients that send GET /metrics and never read, on the large state: RSS after a first full
     scrape, the peak (VmHWM) once a scrape sent after them is answered beside the bound the
     server aims at (that RSS, the 256 MB budget, and for each of the 4 workers one gathering and
     its answer), the seconds of a /debug/vars sent while they wait, and whether the process
     lived, under an address-space limit (--as-limit-gib);
  c. 1,000 connections sending their scrape at once under a descriptor limit of 256, three times:
     the peak of open descriptors, and per flood the answers that are 200, those with
     exporter_errors 0 and the seconds until all were answered (small state);
  d. 3,000 connections each sending 64 KiB of empty header fields ("a:\\r\\n"), never finished:
     the peak RSS, under the same address-space limit (small state);
  e. 100 clients that send GET /metrics and reset at once, on the large state: the CPU seconds
     the exporter spends on them and on a normal scrape sent right after, and that scrape's
     delay, beside the CPU seconds and the delay of a normal scrape before;
  f. a request after one empty line: its status (small state);
  g. 8 concurrent full scrapes on the large state: when the last was answered, the time of one
     scrape alone after them, the peak RSS, and the idle RSS before them and after (polled for up
     to 10 s until within 1.5x of before).
  h. /debug/vars alone (median of 20, a connection each) and behind 12 scrapes sent just before
     it, whose passes are slow (the small state in a log directory of 50,000 entries), three
     times: its seconds, and how many of the 12 were answered before it;
  i. 500 connections a second that connect and reset before they are accepted, for 30 s, and a
     scrape tried every 6 s meanwhile: those answered within 20 s, the slowest, and the lines
     that say accepting paused ("cannot accept");
  j. CPU per request of /debug/vars and of a path that gets 404 under `wrk -t4 -c16 -d10s` (when
     wrk is installed), small state, and task switches per request (voluntary context switches
     of all the exporter's threads).
  n. as b, with 16 clients that never read.
  q. 3,000 chunked requests to /debug/vars whose trailer holds 23,000 tiny fields (92 KB), sent
     behind 60 scrapes of the large state: their answers by status, the peak RSS beside the bound
     of row b, and whether the process lived, under the address-space limit;
  r. as q, each of the 3,000 reset right after it is sent: the peak RSS, and the RSS and the open
     descriptors once the scrapes are answered;
  s. over the budget, on the large state: 7 clients that read their answer steadily at 1.3 MB/s and
     4 that never read, arriving 3 s later, and the other way round: how many of each the budget
     closed, and how many readers got their whole answer;
  u. at the cap (a descriptor limit of 300, so a cap of 236), a crowd of 260 that stays (each
     closed one connects again): silent, trickling (a header byte every 0.5 s), or slow readers
     (20 pipelined scrapes each, reading a byte every 0.5 s); the seconds until a scrape sent 2 s
     after the crowd is answered (small state; no answer within 20 s is "none").
The small state is a copy of examples/logs (scripts/sample-logs); the large one --cameras
cameras, five series each, as in side_by_side.py. A PROGRAM ending in ".exe" is the Windows
program, run under wine in the Wine prefix that WINEPREFIX names (booted once before,
`wineboot -i`): rows b, g, h, i and n are written for it too (`--rows bghin`), the others for
Linux only.
"""
import argparse
import errno
import os
import re
import resource
import selectors
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # importing side_by_side leaves no __pycache__ in the tree
from side_by_side import Exporter, camera_log, cpu_seconds, status_kib, task_switches  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRAPE = b"GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n"
NO_ERRORS = b'\nsentrova_exporter_errors{function="Sentrova"} 0\n'
RESET = struct.pack("ii", 1, 0)  # SO_LINGER on, 0 s: close() sends a reset
ROW_SECONDS = 120  # no row waits longer than this for its clients
BUDGET_KIB = 256 << 10  # what all connections together may hold in the new server
WORKERS = 4


class Client:
    """One non-blocking connection: what it still has to send and what it has received."""

    def __init__(self, port, request=b"", at_once=False):
        """With `at_once` the request is sent as soon as the connection is made, before this
        returns; otherwise drive() sends it."""
        if at_once:
            self.sock = socket.create_connection(("127.0.0.1", port), timeout=ROW_SECONDS)
            self.sock.sendall(request)
            self.sock.setblocking(False)
            request = b""
        else:
            self.sock = socket.socket()
            self.sock.setblocking(False)
            self.sock.connect_ex(("127.0.0.1", port))
        self.unsent = memoryview(request)
        self.received = bytearray()
        self.ended = False  # by the server, by a failure, or once its answer is whole

    def answer_whole(self):
        head_end = self.received.find(b"\r\n\r\n")
        if head_end < 0:
            return False
        for line in bytes(self.received[:head_end]).split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                return len(self.received) - head_end - 4 >= int(value)
        return False

    def status(self):
        return bytes(self.received.split(b"\r\n", 1)[0]).decode("latin-1")

    def body(self):
        return bytes(self.received[self.received.find(b"\r\n\r\n") + 4:])

    def reset(self):
        """Closes with a reset instead of an orderly end."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
        self.sock.close()
        self.ended = True

    def close(self):
        self.sock.close()


def drive(clients, read, seconds=ROW_SECONDS):
    """Sends what every client has to send and, with `read`, reads until each answer is whole
    (the client then closes) or the server ends the connection; at most `seconds`."""
    selector = selectors.DefaultSelector()

    def wanted(client):
        if client.ended:
            return 0
        return (selectors.EVENT_WRITE if client.unsent else 0) | (selectors.EVENT_READ if read else 0)

    def end(client):
        client.ended = True
        client.close()

    live = 0
    for client in clients:
        if wanted(client):
            selector.register(client.sock, wanted(client), client)
            live += 1
    deadline = time.monotonic() + seconds
    while live and time.monotonic() < deadline:
        for key, events in selector.select(timeout=0.5):
            client = key.data
            try:
                if events & selectors.EVENT_WRITE:
                    client.unsent = client.unsent[client.sock.send(client.unsent):]
                if events & selectors.EVENT_READ:
                    data = client.sock.recv(1 << 18)
                    client.received += data
                    if not data or client.answer_whole():
                        selector.unregister(client.sock)
                        end(client)
            except BlockingIOError:
                pass
            except OSError:
                selector.unregister(client.sock)
                end(client)
            if client.ended:
                live -= 1
            elif wanted(client) != key.events:
                if wanted(client):
                    selector.modify(client.sock, wanted(client), client)
                else:
                    selector.unregister(client.sock)
                    live -= 1
    selector.close()


def scrape(port):
    """One scrape on a connection of its own, read whole: (client, seconds)."""
    began = time.perf_counter()
    client = Client(port, SCRAPE)
    drive([client], read=True, seconds=600)
    return client, time.perf_counter() - began


class Peaks:
    """Samples the exporter's open descriptors and peak resident memory while a row runs; the
    figures stay those last read if the process ends."""

    def __init__(self, pid):
        self.pid, self.descriptors, self.peak_kib = pid, 0, 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while not self.stopped.wait(0.01):
            try:
                self.descriptors = max(self.descriptors, len(os.listdir(f"/proc/{self.pid}/fd")))
                self.peak_kib = max(self.peak_kib, status_kib(self.pid, "VmHWM"))
            except OSError:
                return

    def settle(self, seconds=60):
        """Stops once the peak has not grown for a second (at most `seconds`)."""
        last, deadline = -1, time.monotonic() + seconds
        while self.peak_kib != last and time.monotonic() < deadline:
            last = self.peak_kib
            time.sleep(1)
        self.stop()

    def stop(self):
        self.stopped.set()
        self.thread.join()


def mb(kib):
    return f"{kib / 1024:,.0f} MB"


def alive(exporter):
    return "lived" if exporter.process.poll() is None else f"ENDED ({exporter.process.returncode})"


def resets_before_accept(program, states, limit):
    with Exporter(program, states["small"]) as exporter:
        exporter.start()
        for _ in range(300):
            connection = socket.create_connection(("127.0.0.1", exporter.port))
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
            connection.close()
        time.sleep(0.5)
        if exporter.process.poll() is not None:
            return {"scrape after them": f"ENDED ({exporter.process.returncode})"}
        return {"scrape after them": scrape(exporter.port)[0].status()[9:12] or "no answer"}


def non_reading_clients(program, states, limit, count=40):
    with Exporter(program, states["large"], limit) as exporter:
        exporter.start()
        after_first, bound = bound_after_first_scrape(exporter)
        peaks = Peaks(exporter.process.pid)
        stalled = [Client(exporter.port, SCRAPE) for _ in range(count)]
        drive(stalled, read=False)
        # The health check while their scrapes are gathered and their answers held.
        began = time.perf_counter()
        health = Client(exporter.port, DEBUG_VARS, at_once=True)
        health_answered = answered_at(health)
        health.close()
        # Answered after every request before it: by then all have been gathered.
        answered, seconds = scrape(exporter.port)
        peaks.stop()
        for client in stalled:
            client.close()
        return {"RSS after a first scrape": mb(after_first), "peak RSS": mb(peaks.peak_kib),
                "bound: that + budget + 4 x one scrape": mb(bound),
                "/debug/vars meanwhile (s)": "none" if health_answered is None
                else f"{health_answered - began:.3f}",
                "scrape after them": f"{answered.status()[9:12] or 'none'} in {seconds:.1f} s",
                "process": alive(exporter)}


def crowd_under_descriptor_limit(program, states, limit):
    """Three floods in a row: whether the old cap gave way varies from flood to flood."""
    with Exporter(program, states["small"], ["--nofile=256:256"]) as exporter:
        exporter.start()
        peaks = Peaks(exporter.process.pid)
        ok, clean, seconds = [], [], []
        for _ in range(3):
            began = time.perf_counter()
            crowd = [Client(exporter.port, SCRAPE, at_once=True) for _ in range(1000)]
            drive(crowd, read=True)
            seconds.append(f"{time.perf_counter() - began:.1f}")
            for client in crowd:
                client.close()
            ok.append(f"{sum(client.status().startswith('HTTP/1.1 200') for client in crowd):,}")
            clean.append(f"{sum(NO_ERRORS in client.body() for client in crowd):,}")
        peaks.stop()
        return {"peak descriptors": f"{peaks.descriptors:,}", "answers 200, per 1,000": " / ".join(ok),
                "with exporter_errors 0, per 1,000": " / ".join(clean), "all answered in (s)": " / ".join(seconds),
                "process": alive(exporter)}


def tiny_header_fields(program, states, limit):
    request = b"GET /metrics HTTP/1.1\r\n" + b"a:\r\n" * ((64 * 1024 - 32) // 4)
    with Exporter(program, states["small"], limit) as exporter:
        exporter.start()
        peaks = Peaks(exporter.process.pid)
        holders = [Client(exporter.port, request) for _ in range(3000)]
        drive(holders, read=False)
        peaks.settle()  # a slow parser is still taking in what was sent
        for client in holders:
            client.close()
        return {"peak RSS": mb(peaks.peak_kib), "process": alive(exporter)}


def quiet_cpu(pid, seconds=30):
    """The process's CPU seconds once they stop growing (at most `seconds` of waiting)."""
    last = cpu_seconds(pid)
    for _ in range(int(seconds / 0.5)):
        time.sleep(0.5)
        now = cpu_seconds(pid)
        if now - last < 0.01:
            return now
        last = now
    return last


def abandoned_requests(program, states, limit):
    with Exporter(program, states["large"]) as exporter:
        exporter.start()
        pid = exporter.process.pid
        cpu = quiet_cpu(pid)
        _, before = scrape(exporter.port)
        one_scrape = quiet_cpu(pid) - cpu
        cpu += one_scrape
        for _ in range(100):
            client = Client(exporter.port, SCRAPE)
            drive([client], read=False)
            client.reset()
        answered, after = scrape(exporter.port)
        spent = quiet_cpu(pid) - cpu
        return {"CPU-s, the 100 and the scrape after": f"{spent:.1f}", "CPU-s, one scrape": f"{one_scrape:.1f}",
                "a scrape before": f"{before:.2f} s",
                "the scrape right after": f"{after:.2f} s ({answered.status()[9:12] or 'none'})"}


def leading_empty_line(program, states, limit):
    with Exporter(program, states["small"]) as exporter:
        exporter.start()
        client = Client(exporter.port, b"\r\n" + SCRAPE)
        drive([client], read=True, seconds=30)
        return {"status": client.status()[9:] or "no answer"}


def memory_after_burst(program, states, limit):
    with Exporter(program, states["large"]) as exporter:
        exporter.start()
        pid = exporter.process.pid
        before = status_kib(pid, "VmRSS")
        burst = [Client(exporter.port, SCRAPE) for _ in range(8)]
        began = time.perf_counter()
        drive(burst, read=True, seconds=600)
        ended = time.perf_counter()
        whole = sum(1 for client in burst if client.status().startswith("HTTP/1.1 200") and client.answer_whole())
        peak = status_kib(pid, "VmHWM")
        after = status_kib(pid, "VmRSS")
        while after > 1.5 * before and time.perf_counter() - ended < 10:
            time.sleep(0.25)
            after = status_kib(pid, "VmRSS")
        polled = time.perf_counter() - ended
        _, alone = scrape(exporter.port)
        return {"the last of 8 answered after (s)": f"{ended - began:.2f} ({whole} of 8 whole)",
                "one scrape alone, after them (s)": f"{alone:.2f}",
                "peak RSS": mb(peak),
                "idle RSS before": mb(before),
                "idle RSS after": f"{mb(after)} ({after / before:.1f}x)",
                "polled for (s, at most 10)": f"{polled:.1f}"}


class AnyExporter(Exporter):
    """An Exporter whose program may be the Windows one: a path ending in ".exe" runs under wine
    with the log directory as a Windows path (Z: is the root under Wine). Its standard output
    goes to a file, read by output()."""

    def start(self):
        self.out = tempfile.TemporaryFile()
        logdir, command = self.logdir, [self.binary]
        if self.binary.endswith(".exe"):
            logdir, command = "Z:" + self.logdir.replace("/", "\\"), ["wine", self.binary]
        command += ["--logpath", logdir, "--telemetry.addr", f"127.0.0.1:{self.port}"]
        self.process = subprocess.Popen(command, stdout=self.out, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + ROW_SECONDS
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.01)
        sys.exit(f"{self.binary} did not listen")

    def output(self):
        self.out.seek(0)
        return self.out.read().decode("utf-8", "replace")


def answered_at(client, seconds=ROW_SECONDS):
    """Reads `client`'s answer whole, each read waiting at most `seconds`: the perf_counter()
    then, or None."""
    client.sock.settimeout(seconds)
    try:
        while not client.answer_whole():
            data = client.sock.recv(1 << 16)
            if not data:
                return None
            client.received += data
    except OSError:
        return None
    return time.perf_counter()


def slow_state(states):
    """The small state in a log directory of 50,000 more entries, empty files older than it: a
    pass looks at each entry to find the newest."""
    if "slow" not in states:
        slow = os.path.join(os.path.dirname(states["small"].rstrip("/")), "slow") + "/"
        subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "sample-logs"), slow], check=True)
        for i in range(50_000):
            path = f"{slow}filler{i:05d}.txt"
            open(path, "w").close()
            os.utime(path, (1_500_000_000, 1_500_000_000))
        states["slow"] = slow
    return states["slow"]


DEBUG_VARS = b"GET /debug/vars HTTP/1.1\r\nHost: bench\r\n\r\n"


def debug_vars_behind_slow_scrapes(program, states, limit):
    with AnyExporter(program, slow_state(states)) as exporter:
        exporter.start()
        alone = []
        for _ in range(20):
            began = time.perf_counter()
            client = Client(exporter.port, DEBUG_VARS, at_once=True)
            answered_at(client)
            alone.append(time.perf_counter() - began)
            client.close()
        _, one_scrape = scrape(exporter.port)
        behind, before = [], []
        for _ in range(3):
            scrapes = [Client(exporter.port, SCRAPE, at_once=True) for _ in range(12)]
            began = time.perf_counter()
            vars_client = Client(exporter.port, DEBUG_VARS, at_once=True)
            clients = scrapes + [vars_client]
            ends = [None] * len(clients)

            def read(i):
                ends[i] = answered_at(clients[i])
            readers = [threading.Thread(target=read, args=(i,)) for i in range(len(clients))]
            for reader in readers:
                reader.start()
            for reader in readers:
                reader.join()
            for client in clients:
                client.close()
            if ends[-1] is None:
                behind.append("none")
                continue
            behind.append(f"{ends[-1] - began:.4f}")
            before.append(str(sum(end is not None and end < ends[-1] for end in ends[:-1])))
        return {"/debug/vars alone, median (s)": f"{statistics.median(alone):.4f}",
                "one scrape alone (s)": f"{one_scrape:.3f}",
                "/debug/vars behind 12 scrapes (s)": " / ".join(behind),
                "scrapes answered before it, of 12": " / ".join(before)}


def reset_storm(program, states, limit):
    with AnyExporter(program, states["small"]) as exporter:
        exporter.start()
        waits = []

        def scrapes():
            for _ in range(5):
                time.sleep(6)
                began = time.perf_counter()
                try:
                    client = Client(exporter.port, SCRAPE, at_once=True)
                    end = answered_at(client, 20)
                    client.close()
                except OSError:
                    end = None
                waits.append(None if end is None or end - began > 20 else end - began)
        scraper = threading.Thread(target=scrapes)
        scraper.start()
        began, resets = time.perf_counter(), 0
        while time.perf_counter() - began < 30:
            try:
                connection = socket.create_connection(("127.0.0.1", exporter.port), timeout=5)
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
                connection.close()
                resets += 1
            except OSError:
                pass
            delay = began + resets / 500 - time.perf_counter()
            if delay > 0:
                time.sleep(delay)
        scraper.join()
        answered = [wait for wait in waits if wait is not None]
        return {"resets sent in 30 s": f"{resets:,}",
                "scrapes answered within 20 s, of 5": str(len(answered)),
                "the slowest answered (s)": f"{max(answered):.3f}" if answered else "-",
                "'cannot accept' lines": str(exporter.output().count("cannot accept"))}


def cheap_answers_cpu(program, states, limit):
    if not shutil.which("wrk"):
        return {"wrk": "not installed"}
    figures = {}
    for path in ("/debug/vars", "/nowhere"):
        with AnyExporter(program, states["small"]) as exporter:
            exporter.start()
            pid = exporter.process.pid
            cpu, switches = cpu_seconds(pid), task_switches(pid)
            out = subprocess.run(["wrk", "-t4", "-c16", "-d10s", f"http://127.0.0.1:{exporter.port}{path}"],
                                 capture_output=True, text=True).stdout
            cpu, switches = cpu_seconds(pid) - cpu, task_switches(pid) - switches
            total = re.search(r"(\d+) requests in", out)
            requests = max(int(total.group(1)) if total else 0, 1)
            figures[f"{path}: CPU ms per request"] = f"{cpu / requests * 1e3:.4f}"
            figures[f"{path}: task switches per request"] = f"{switches / requests:.2f}"
    return figures


def bound_after_first_scrape(exporter):
    """RSS after a first full scrape, and the bound of row b beside it (KiB)."""
    idle = status_kib(exporter.process.pid, "VmRSS")
    first, _ = scrape(exporter.port)
    after_first = status_kib(exporter.process.pid, "VmRSS")
    one_scrape = status_kib(exporter.process.pid, "VmHWM") - idle + len(first.body()) / 1024
    return after_first, after_first + BUDGET_KIB + WORKERS * one_scrape


TRAILER_REQUEST = (b"POST /debug/vars HTTP/1.1\r\nHost: bench\r\nTransfer-Encoding: chunked\r\n\r\n"
                   b"5\r\nhello\r\n0\r\n" + b"t:\r\n" * 23_000 + b"\r\n")


def trailer_fields(program, states, limit, reset=False):
    with Exporter(program, states["large"], limit) as exporter:
        exporter.start()
        after_first, bound = bound_after_first_scrape(exporter)
        peaks = Peaks(exporter.process.pid)
        scrapes = [Client(exporter.port, SCRAPE) for _ in range(60)]
        drive(scrapes, read=False)
        holders = [Client(exporter.port, TRAILER_REQUEST) for _ in range(3000)]
        drive(holders, read=False)
        if reset:
            for client in holders:
                client.reset()
        drive(scrapes + ([] if reset else holders), read=True, seconds=600)
        peaks.settle()
        figures = {"RSS after a first scrape": mb(after_first), "peak RSS": mb(peaks.peak_kib),
                   "bound: that + budget + 4 x one scrape": mb(bound)}
        if reset:
            # The scrapes sent before them are answered: the resets have been seen.
            pid = exporter.process.pid
            figures["then RSS"] = mb(status_kib(pid, "VmRSS"))
            figures["then descriptors open"] = f"{len(os.listdir(f'/proc/{pid}/fd')):,}"
        for client in scrapes + holders:
            client.close()
        if not reset:
            statuses = {}
            for client in holders:
                status = client.status()[9:12] or "none"
                statuses[status] = statuses.get(status, 0) + 1
            figures["the 3,000 answered"] = ", ".join(f"{n:,} {s}" for s, n in sorted(statuses.items()))
        figures["scrapes answered 200"] = f"{sum(c.status().startswith('HTTP/1.1 200') for c in scrapes)} of 60"
        figures["process"] = alive(exporter)
        return figures


class PacedReader(threading.Thread):
    """Reads one answer at `rate` bytes a second, in pieces of 64 KiB; `whole` once it has all."""

    def __init__(self, port, rate):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=ROW_SECONDS)
        self.sock.sendall(SCRAPE)
        self.rate, self.received, self.whole = rate, bytearray(), False
        self.start()

    def run(self):
        began = time.monotonic()
        client = Client.__new__(Client)
        client.received = self.received
        try:
            while not self.whole:
                data = self.sock.recv(64 * 1024)
                if not data:
                    return
                self.received += data
                self.whole = client.answer_whole()
                time.sleep(max(0.0, began + len(self.received) / self.rate - time.monotonic()))
        except OSError:
            pass
        finally:
            self.sock.close()


def closed_by_server(sock, seconds=5):
    """Reads and drops what the server sent; whether it ended the connection within `seconds`."""
    sock.settimeout(seconds)
    try:
        while sock.recv(1 << 20):
            pass
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


def readers_and_non_readers(program, states, limit):
    figures = {}
    for readers_first in (True, False):
        with Exporter(program, states["large"]) as exporter:
            exporter.start()
            scrape(exporter.port)  # the pass over the whole log
            readers, non_readers = [], []

            def ask_non_readers():
                for _ in range(4):
                    sock = socket.create_connection(("127.0.0.1", exporter.port), timeout=ROW_SECONDS)
                    sock.sendall(SCRAPE)
                    non_readers.append(sock)

            if not readers_first:
                ask_non_readers()
                time.sleep(3)
            readers = [PacedReader(exporter.port, 1.3e6) for _ in range(7)]
            if readers_first:
                time.sleep(3)
                ask_non_readers()
            for reader in readers:
                reader.join(ROW_SECONDS * 2)
            closed = sum(closed_by_server(sock) for sock in non_readers)
            for sock in non_readers:
                sock.close()
            order = "readers first" if readers_first else "non-readers first"
            figures[f"{order}: readers whole"] = f"{sum(r.whole for r in readers)} of 7"
            figures[f"{order}: readers cut at (MB)"] = " ".join(
                f"{len(r.received) / 1e6:.0f}" for r in readers if not r.whole) or "-"
            figures[f"{order}: non-readers closed"] = f"{closed} of 4"
    return figures


class CapCrowd(threading.Thread):
    """`count` connections that each do their part every 0.5 s and connect again once closed."""

    def __init__(self, port, count, kind):
        super().__init__(daemon=True)
        self.port, self.kind = port, kind
        self.stopped = threading.Event()
        self.socks = [self.connect() for _ in range(count)]
        self.start()

    def connect(self):
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", self.port))
        return [sock, {"silent": b"", "trickling": b"GET /metrics HTTP/1.1\r\nX-Trickle: ",
                       "slow readers": SCRAPE * 20}[self.kind]]

    def run(self):
        while not self.stopped.wait(0.5):
            for member in self.socks:
                sock, unsent = member
                try:
                    if unsent:
                        member[1] = unsent[sock.send(unsent):]
                    elif self.kind == "trickling":
                        sock.send(b"t")
                    elif self.kind == "slow readers" and sock.recv(1) == b"":
                        raise ConnectionResetError
                    elif self.kind == "silent" and sock.recv(1, socket.MSG_PEEK) == b"":
                        raise ConnectionResetError
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError as error:
                    if error.errno == errno.ENOTCONN:  # still connecting
                        continue
                    sock.close()
                    member[:] = self.connect()

    def stop(self):
        self.stopped.set()
        self.join()
        for sock, _ in self.socks:
            sock.close()


def scrape_at_the_cap(program, states, limit):
    figures = {}
    for kind in ("silent", "trickling", "slow readers"):
        with Exporter(program, states["small"], ["--nofile=300:300"]) as exporter:
            exporter.start()
            crowd = CapCrowd(exporter.port, 260, kind)
            time.sleep(2)
            began = time.perf_counter()
            client = Client(exporter.port, SCRAPE)
            drive([client], read=True, seconds=20)
            seconds = time.perf_counter() - began
            crowd.stop()
            answered = client.status().startswith("HTTP/1.1 200")
            figures[f"{kind}: scrape answered after"] = f"{seconds:.2f} s" if answered else "none in 20 s"
    return figures


ROWS = {
    "a": ("300 connect-then-reset (Linux; Wine: tests)", resets_before_accept),
    "b": ("40 non-reading clients, large state", non_reading_clients),
    "c": ("1,000 at once under nofile 256", crowd_under_descriptor_limit),
    "d": ("3,000 x 64 KiB of 'a:' fields, unfinished", tiny_header_fields),
    "e": ("100 GET-then-reset, large state", abandoned_requests),
    "f": ("one empty line before the request", leading_empty_line),
    "g": ("8 concurrent full scrapes, large state", memory_after_burst),
    "h": ("/debug/vars beside slow scrapes", debug_vars_behind_slow_scrapes),
    "i": ("500 resets before accept a second, 30 s", reset_storm),
    "j": ("/debug/vars and a 404 under wrk -t4 -c16", cheap_answers_cpu),
    "n": ("16 non-reading clients, large state", lambda *args: non_reading_clients(*args, count=16)),
    "q": ("3,000 x 23,000 trailer fields behind 60 scrapes", trailer_fields),
    "r": ("the same, each reset once sent", lambda *args: trailer_fields(*args, reset=True)),
    "s": ("7 steady readers and 4 non-readers, budget", readers_and_non_readers),
    "u": ("a scrape at the cap, 260 in the crowd", scrape_at_the_cap),
}


def make_states(root, cameras):
    small = os.path.join(root, "small") + "/"
    subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "sample-logs"), small], check=True)
    large = os.path.join(root, "large") + "/"
    os.makedirs(large)
    body = os.path.join(root, "cameras.log")
    camera_log(body, cameras)
    with open(os.path.join(large, "20261220_0.txt"), "w") as log, open(body) as lines:
        log.write("0 \t12/20/2026 12:00:00.000 AM\tApp\tLog file started\n")
        log.write(lines.read())
    os.remove(body)
    return {"small": small, "large": large}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM")
    parser.add_argument("--cameras", type=int, default=100_000)
    parser.add_argument("--as-limit-gib", type=float, default=4, help="address-space limit of rows b and d; 0: none")
    parser.add_argument("--rows", default="abcdefghijnqrsu")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    args = parser.parse_args()
    programs = [(name, os.path.abspath(path)) for name, _, path in (p.partition("=") for p in args.programs)]
    limit = [f"--as={int(args.as_limit_gib * (1 << 30))}"] if args.as_limit_gib else []
    # The crowds of rows c and d are larger than the usual soft limit.
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)

    root = tempfile.mkdtemp(prefix="sentrova-hostile-http-", dir=args.dir)
    try:
        states = make_states(root, args.cameras)
        width = max(28, *(len(name) for name, _ in programs))
        print(f"{'':42} " + " ".join(f"{name:>{width}}" for name, _ in programs))
        for row in args.rows:
            title, measure = ROWS[row]
            figures = [measure(path, states, limit) for _, path in programs]
            print(f"{row}. {title}")
            for label in figures[0]:
                print(f"   {label:39} " + " ".join(f"{f.get(label, '-'):>{width}}" for f in figures))
            sys.stdout.flush()
    finally:
        subprocess.run(["rm", "-rf", root])


if __name__ == "__main__":
    main()
