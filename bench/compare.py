#!/usr/bin/env python3
"""Side-by-side cost of filling a template: filltemplate against the copy
floor (cat), sed -i and envsubst, on generated inputs.

Every command runs REPS times on a fresh copy of its input; the copy is made
before the clock starts. Wall time, CPU time and peak memory come from the
kernel's accounting of each finished child (wait4); the table shows medians
and the ratios to the copy floor measured in the same run. Instructions per
input byte come from valgrind's callgrind, which counts instructions rather
than time, and the write calls from strace.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1000 * 1000
VALUE = "release-2026.12"


def config_text(size, line_end, long_lines=False):
    """A configuration-style file of about `size` bytes with one %ls near the top."""
    head = "# generated configuration\r\n".replace("\r\n", line_end)
    head += "version=%ls" + line_end
    parts = [head]
    total = len(head)
    i = 0
    while total < size:
        if long_lines:
            line = "blob%d=" % i + ("abcdefghij" * 1100) + line_end
        else:
            line = "key%07d = value of setting %d, path C:\\Program Files\\App\\%d" % (i, i, i % 97) + line_end
        parts.append(line)
        total += len(line)
        i += 1
    return "".join(parts).encode("latin-1")


def make_inputs(folder, sizes):
    inputs = []
    for size in sizes:
        inputs.append(("crlf-%dMB" % (size // MB), config_text(size, "\r\n")))
    largest = max(sizes)
    inputs.append(("lf-%dMB" % (largest // MB), config_text(largest, "\n")))
    inputs.append(("longlines-%dMB" % (largest // MB), config_text(largest, "\r\n", long_lines=True)))
    made = []
    for name, data in inputs:
        path = os.path.join(folder, name + ".txt")
        with open(path, "wb") as f:
            f.write(data)
        env_path = os.path.join(folder, name + ".env")
        with open(env_path, "wb") as f:
            f.write(data.replace(b"%ls", b"${VALUE}", 1))
        made.append((name, path, env_path, len(data)))
    return made


def run_once(argv, stdin_path=None, stdout_path=None, env=None):
    """Runs argv once; returns (wall seconds, cpu seconds, peak KiB, status)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    for f in (stdin, stdout):
        if f is not subprocess.DEVNULL:
            f.close()
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, child.returncode


def commands(program, work, env_source):
    """name -> (prepare, argv, stdin, stdout)"""
    out = work + ".out"
    return {
        "copy (cat)": (None, ["cat", work], None, out),
        "filltemplate": ("copy", [program, work, VALUE], None, None),
        "sed -i": ("copy", ["sed", "-i", "s/%%ls/%s/" % VALUE, work], None, None),
        "envsubst": (None, ["envsubst", "${VALUE}"], env_source, out),
    }


def measure(program, inputs, reps, folder):
    rows = []
    env = dict(os.environ, VALUE=VALUE)
    for name, master, env_source, size in inputs:
        work = os.path.join(folder, "work.txt")
        shutil.copyfile(master, work)
        cmds = commands(program, work, env_source)
        samples = {c: [] for c in cmds}
        # Interleave the commands so that a drift in the machine's speed
        # touches all of them alike.
        for _ in range(reps + 1):
            for cname, (prepare, argv, stdin, stdout) in cmds.items():
                if prepare:
                    shutil.copyfile(master, work)
                samples[cname].append(run_once(argv, stdin, stdout, env))
        for cname in cmds:
            runs = samples[cname][1:]  # the first round warms the page cache
            statuses = {r[3] for r in runs}
            rows.append({
                "input": name, "size": size, "command": cname,
                "wall": statistics.median(r[0] for r in runs),
                "cpu": statistics.median(r[1] for r in runs),
                "rss_kib": max(r[2] for r in runs),
                "status": ",".join(str(s) for s in sorted(statuses)),
            })
    return rows


def instructions_per_byte(program, master, size, folder):
    if not shutil.which("valgrind"):
        return None
    work = os.path.join(folder, "callgrind.txt")
    shutil.copyfile(master, work)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program, work, VALUE],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip()) / size
    return None


def write_calls(program, master, folder):
    """(number of write calls, their sizes as a histogram) of one fill."""
    if not shutil.which("strace"):
        return None
    work = os.path.join(folder, "strace.txt")
    shutil.copyfile(master, work)
    log = os.path.join(folder, "strace.log")
    subprocess.run(["strace", "-e", "trace=write,pwrite64", "-o", log, program, work, VALUE],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sizes = {}
    count = 0
    with open(log) as f:
        for line in f:
            if line.startswith("write(") or line.startswith("pwrite64("):
                count += 1
                written = line.rsplit("=", 1)[-1].strip()
                sizes[written] = sizes.get(written, 0) + 1
    return count, sizes


def table(rows, extras):
    floor = {(r["input"]): r for r in rows if r["command"] == "copy (cat)"}
    lines = ["| input | command | wall ms | × copy | cpu ms | × copy | peak RSS MiB | status |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        f = floor[r["input"]]
        lines.append("| %s | %s | %.1f | %.2f | %.1f | %.2f | %.1f | %s |" % (
            r["input"], r["command"], r["wall"] * 1e3, r["wall"] / f["wall"],
            r["cpu"] * 1e3, r["cpu"] / max(f["cpu"], 1e-6), r["rss_kib"] / 1024, r["status"]))
    lines.append("")
    lines.append("| input | filltemplate ns/byte (wall) | instructions/byte | write calls |")
    lines.append("|---|---:|---:|---|")
    for r in rows:
        if r["command"] != "filltemplate":
            continue
        ipb, calls = extras.get(r["input"], (None, None))
        calls_text = "-" if calls is None else "%d (%s)" % (calls[0], ", ".join(
            "%s×%s B" % (n, s) for s, n in sorted(calls[1].items(), key=lambda kv: -kv[1])[:3]))
        lines.append("| %s | %.3f | %s | %s |" % (
            r["input"], r["wall"] * 1e9 / r["size"], "-" if ipb is None else "%.2f" % ipb, calls_text))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--sizes", default="1,10,100", help="sizes in MB of the CR LF inputs")
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--callgrind", default="largest", choices=["largest", "all", "none"])
    parser.add_argument("--output", help="also write the table here")
    args = parser.parse_args()

    sizes = [int(float(s) * MB) for s in args.sizes.split(",")]
    folder = tempfile.mkdtemp(prefix="ft-bench-")
    try:
        inputs = make_inputs(folder, sizes)
        rows = measure(args.program, inputs, args.reps, folder)
        extras = {}
        largest = max(sizes)
        for name, master, _, size in inputs:
            want = args.callgrind == "all" or (args.callgrind == "largest" and size >= largest * 0.9
                                                and name.startswith("crlf"))
            ipb = instructions_per_byte(args.program, master, size, folder) if want else None
            extras[name] = (ipb, write_calls(args.program, master, folder))
        text = table(rows, extras)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(text)
    if args.output:
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(args.output, "w") as f:
            f.write(text + "\n")
    failed = [r for r in rows if r["status"] != "0"]
    if failed:
        print("some commands failed: %s" % ", ".join("%s on %s" % (r["command"], r["input"]) for r in failed),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
