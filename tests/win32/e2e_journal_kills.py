#!/usr/bin/env python3
"""The Windows program's journaled fill under wine, killed from the host by
SIGKILL, which is what TerminateProcess does to it, as it enters each write
of its journal, each write of the file and the file's sync: strace, tracing the program's own
process (not wine's server, which outlives it), sends the signal. A kill in
the journal's writes must leave the file untouched; after any kill the next
fill, with the setting and without it in turn, must leave the file filled,
status 0, and no journal behind, and its report must say what recovery did.

    e2e_journal_kills.py WINE PROGRAM

Skips (77) where strace is missing or cannot trace here.
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from real_program import RealProgram  # noqa: E402

TIMEOUT = 120
JOURNAL_SUFFIX = ".filltemplate-journal"

real = RealProgram(["--wine"] + sys.argv[1:])

if shutil.which("strace") is None:
    print("strace is missing: skipped")
    sys.exit(77)
if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"]).returncode != 0:
    print("strace cannot trace here (no ptrace): skipped")
    sys.exit(77)

FILLER = b"".join(b"line %06d of the rest\r\n" % i for i in range(60000))
KINDS = [
    # name, template, value, environment of the kind, filled file
    ("bytes, growing", b"v=%S\r\n" + FILLER, "a longer value", {}, b"v=a longer value\r\n" + FILLER),
    ("bytes, shrinking", b"v=[%S]\r\n" + FILLER, "", {}, b"v=[]\r\n" + FILLER),
    ("UTF-16, growing",
     "\ufeffv=%S\r\n".encode("utf-16-le") + FILLER.decode().encode("utf-16-le"), "\u00e9t\u00e9",
     {"FILLTEMPLATE_ENCODING": "utf-16"},
     "\ufeffv=\u00e9t\u00e9\r\n".encode("utf-16-le") + FILLER.decode().encode("utf-16-le")),
]

work = tempfile.mkdtemp(prefix="ft-journal-kills-")
failures = []
seen = collections.Counter()


def run(path, value, environment, strace=None):
    """Runs the program on `path`, under `strace` (its words before the
    command) when given: its status (negative: the signal that ended it)
    and its report."""
    env = dict(os.environ, FILLTEMPLATE_REPORT="-", **environment)
    command = (strace or []) + real.command(real.path(path), value)
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=TIMEOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def calls_of(path, traced, calls, value, environment, template):
    """How many of `calls` a whole journaled fill makes on `traced`."""
    with open(path, "wb") as f:
        f.write(template)
    trace = os.path.join(work, "writes.trace")
    status, _ = run(path, value, dict(environment, FILLTEMPLATE_JOURNAL="on"),
                    ["strace", "-qq", "-o", trace, "-P", traced, "-e", "trace=" + calls])
    if status != 0:
        return -1
    with open(trace) as f:
        return sum(1 for line in f if line.split("(")[0].strip() in calls.split(","))


def check(what, condition, detail=""):
    if not condition:
        failures.append(what + (": " + detail if detail else ""))


def read(path):
    with open(path, "rb") as f:
        return f.read()


try:
    for name, template, value, environment, filled in KINDS:
        path = os.path.join(work, "app.ini")
        journal = path + JOURNAL_SUFFIX
        # The file's cut is out of reach: wine makes it in its server.
        targets = (("journal's writes", journal, "write,pwrite64"),
                   ("file's writes", path, "write,pwrite64"),
                   ("file's sync", path, "fsync,fdatasync"))
        for target_name, target, calls in targets:
            count = calls_of(path, target, calls, value, environment, template)
            check(f"{name}: a whole fill under strace", count > 0, f"{target_name}: {count}")
            check(f"{name}: no journal after a whole fill", not os.path.exists(journal))
            for n in range(1, count + 1):
                what = f"{name}, killed at call {n} of {count} of the {target_name}"
                if os.path.exists(journal):
                    os.remove(journal)
                with open(path, "wb") as f:
                    f.write(template)
                inject = "inject=%s:signal=KILL:when=%d" % (calls, n)
                status, _ = run(path, value, dict(environment, FILLTEMPLATE_JOURNAL="on"),
                                ["strace", "-qq", "-o", "/dev/null", "-P", target,
                                 "-e", "trace=" + calls, "-e", inject])
                check(what + ": killed", status == -9, str(status))
                if target == journal:
                    check(what + ": the file untouched", read(path) == template)
                left = "journal left" if os.path.exists(journal) else "no journal"
                # The next fill recovers with the setting and without it alike.
                setting = {"FILLTEMPLATE_JOURNAL": "on"} if n % 2 else {}
                status, report = run(path, value, dict(environment, **setting))
                check(what + ": the next fill's status", status == 0, report)
                check(what + ": filled after recovery", read(path) == filled, report)
                check(what + ": no journal after recovery", not os.path.exists(journal))
                recovery = ("rolled back" if "journal: rolled back" in report else
                            "finished" if "journal: finished" in report else "nothing to recover")
                seen[(name, target_name, left, recovery)] += 1
finally:
    shutil.rmtree(work, ignore_errors=True)

for (name, target_name, left, recovery), times in sorted(seen.items()):
    print(f"{name}: killed in the {target_name}, {left}, next fill: {recovery} ({times})")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all kills recovered")
