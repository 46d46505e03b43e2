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
GNU_TIME = "/usr/bin/time"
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
    """Runs argv once; returns (wall seconds, cpu seconds, peak KiB, status, page faults)."""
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
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, child.returncode, usage.ru_minflt


def peak_rss_kib(argv, stdin_path, stdout_path, env, folder):
    """The command's own peak resident memory in KiB, or None.

    A child's ru_maxrss also counts the pages it shared with this Python
    process between fork and exec (about 20 MiB), so the peak comes from GNU
    time instead, whose own few pages are fewer than any command's."""
    if not os.path.exists(GNU_TIME):
        return None
    report = os.path.join(folder, "rss.txt")
    run_once([GNU_TIME, "-f", "%M", "-o", report] + argv, stdin_path, stdout_path, env)
    try:
        with open(report) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return None


def commands(program, work, env_source):
    """name -> (prepare, argv, stdin, stdout)"""
    out = work + ".out"
    return {
        "copy (cat)": (None, ["cat", work], None, out),
        # The file read and written back in place through user space, in
        # writes of one staging pass each: the floor of the fill's fixed
        # write pattern, without its formatting and its template buffer.
        "in place (dd bs=5120)": ("copy", ["dd", "if=" + work, "of=" + work, "bs=5120", "conv=notrunc",
                                           "status=none"], None, None),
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
        for cname, (prepare, argv, stdin, stdout) in cmds.items():
            runs = samples[cname][1:]  # the first round warms the page cache
            statuses = {r[3] for r in runs}
            if prepare:
                shutil.copyfile(master, work)
            rss = peak_rss_kib(argv, stdin, stdout, env, folder)
            rows.append({
                "input": name, "size": size, "command": cname,
                "wall": statistics.median(r[0] for r in runs),
                "cpu": statistics.median(r[1] for r in runs),
                "rss_kib": rss if rss is not None else max(r[2] for r in runs),
                "faults": statistics.median(r[4] for r in runs),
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
    lines = ["| input | command | wall ms | × copy | cpu ms | × copy | peak RSS MiB | page faults | status |",
             "|---|---|---:|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        f = floor[r["input"]]
        lines.append("| %s | %s | %.1f | %.2f | %.1f | %.2f | %.1f | %d | %s |" % (
            r["input"], r["command"], r["wall"] * 1e3, r["wall"] / f["wall"],
            r["cpu"] * 1e3, r["cpu"] / max(f["cpu"], 1e-6), r["rss_kib"] / 1024, r["faults"], r["status"]))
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
    lines.append("")
    lines.extend(goals(rows, extras))
    return "\n".join(lines)


def goals(rows, extras):
    """The performance goals, checked on the CR LF inputs (the largest one
    where a goal speaks of one file)."""
    def row(input_name, command):
        return next(r for r in rows if r["input"] == input_name and r["command"] == command)

    crlf = sorted({r["input"]: r["size"] for r in rows if r["input"].startswith("crlf")}.items(),
                  key=lambda kv: kv[1])
    largest, size = crlf[-1]
    fill, copy, sed = row(largest, "filltemplate"), row(largest, "copy (cat)"), row(largest, "sed -i")
    checks = [
        ("wall ≤ 1.5 × copy (%s)" % largest, "%.2f ×" % (fill["wall"] / copy["wall"]),
         fill["wall"] <= 1.5 * copy["wall"]),
        ("≥ 3 × faster than sed -i (%s)" % largest, "%.2f ×" % (sed["wall"] / fill["wall"]),
         sed["wall"] >= 3 * fill["wall"]),
    ]
    ipb = extras.get(largest, (None, None))[0]
    if ipb is not None:
        checks.append(("≤ 4 instructions/byte (%s)" % largest, "%.2f" % ipb, ipb <= 4))
    allowed_kib = size / 1024 + 2048
    checks.append(("peak memory ≤ file + 2 MiB (%s)" % largest,
                   "%.2f MiB over the file" % ((fill["rss_kib"] - size / 1024) / 1024),
                   fill["rss_kib"] <= allowed_kib))
    if len(crlf) > 1:
        per_byte = [row(name, "filltemplate")["wall"] / n for name, n in crlf]
        spread = max(per_byte) / min(per_byte)
        checks.append(("wall per byte within 20%% across %s" % ", ".join(name for name, _ in crlf),
                       "max/min %.2f" % spread, spread <= 1.2))
    lines = ["| goal | measured | met |", "|---|---:|---|"]
    lines.extend("| %s | %s | %s |" % (goal, measured, "yes" if met else "no") for goal, measured, met in checks)
    return lines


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
