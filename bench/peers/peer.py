"""The client_golang peer (bench/peers/client_golang/): its offline build and the comparison of what
it serves with what the exporter serves.

The peer builds in GOPATH mode over the Go sources that Debian's packages install in
/usr/share/gocode (scripts/packages/bench.txt: `bash scripts/bootstrap bench`), with modules and
the module proxy off, so no network is needed.
"""
import os
import re
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
GOPATH = "/usr/share/gocode"
CLIENT_GOLANG = os.path.join(GOPATH, "src", "github.com", "prometheus", "client_golang", "prometheus")


def missing():
    """Why the peer cannot be built here, or None."""
    if not shutil.which("go"):
        return "go is not installed (bash scripts/bootstrap bench)"
    if not os.path.isdir(CLIENT_GOLANG):
        return f"{CLIENT_GOLANG} is missing (bash scripts/bootstrap bench)"
    return None


def build(out):
    """Builds the peer into the file `out`; its build cache goes beside it."""
    env = dict(os.environ, GO111MODULE="off", GOPATH=GOPATH, GOPROXY="off", GOFLAGS="",
               GOCACHE=os.path.join(os.path.dirname(os.path.abspath(out)), "go-build-cache"))
    subprocess.run(["go", "build", "-o", os.path.abspath(out), "."], cwd=os.path.join(HERE, "client_golang"),
                   env=env, check=True)
    return out


LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def series(text):
    """(families, samples) of a text-format answer without its process_* families: families maps a
    family's name to its (help, type), samples is the set of (name, sorted label pairs, value)."""
    families, samples = {}, set()
    for line in text.split("\n"):
        if not line:
            continue
        if line.startswith("# "):
            kind, name, rest = (line[2:].split(" ", 2) + [""])[:3]
            if not name.startswith("process_"):
                help_text, type_name = families.get(name, (None, None))
                families[name] = (rest, type_name) if kind == "HELP" else (help_text, rest)
            continue
        name_and_labels, value = line.rsplit(" ", 1)
        name, _, labels = name_and_labels.partition("{")
        if not name.startswith("process_"):
            samples.add((name, tuple(sorted(LABEL.findall(labels))), float(value)))
    return families, samples


def differences(exporter_text, peer_text):
    """What differs between the families and series of two answers, at most a few lines."""
    (ours, our_samples), (theirs, their_samples) = series(exporter_text), series(peer_text)
    found = []
    for name in sorted(set(ours) | set(theirs)):
        if ours.get(name) != theirs.get(name):
            found.append(f"family {name}: exporter {ours.get(name)}, peer {theirs.get(name)}")
    only_ours, only_theirs = our_samples - their_samples, their_samples - our_samples
    found += [f"only the exporter: {sample}" for sample in sorted(only_ours, key=str)[:3]]
    found += [f"only the peer: {sample}" for sample in sorted(only_theirs, key=str)[:3]]
    return found[:8]
