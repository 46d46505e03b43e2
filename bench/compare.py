#!/usr/bin/env python3
"""Side-by-side cost of filling a template: filltemplate against the floors of
its write pattern, the process-start floor, cat, sed -i and envsubst, on
generated inputs.

Wall and CPU times come from hyperfine, one call per round with one run of
every command, each in-place command on a fresh copy of its input made by
hyperfine's --prepare outside the clock and synced to disk, so that no run
pays for the dirty pages of the one before. hyperfine would run all the runs of
one command before the next command's; on this shared, noisy machine a drift
in speed would then land on one command only and skew the ratios, so the
rounds are interleaved here instead: every command gets one run per round,
and the first round, which warms the page cache, is not counted. The table
shows medians and the ratios to the pattern floor measured in the same run.

What hyperfine does not measure comes from other tools: peak memory from GNU
time, instructions per input byte from valgrind's callgrind (which counts
instructions rather than time), and the write calls from strace.

Outside --quick the goals are checked and the exit status is 1 when one is
not met; with --quick they are only printed.
"""

import argparse
import collections
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MB = 1000 * 1000
KB = 1000
GNU_TIME = "/usr/bin/time"
VALUE = "release-2026.12"
PATTERN_FLOOR = "floor: in place, 5120-byte writes"
MIB_FLOOR = "floor: in place, 1 MiB writes"
START_FLOOR = "floor: empty program"
FILL = "filltemplate"
# Commands much slower than the fill are left out of the inputs above this
# size (an input is a few bytes over its nominal size), which would
# otherwise take most of the run.
SLOW_COMMANDS_UP_TO = 101 * MB

Input = collections.namedtuple("Input", "name path env_path size")
Command = collections.namedtuple("Command", "name argv fresh_copy")
Run = collections.namedtuple("Run", "wall cpu status")
Row = collections.namedtuple("Row", "input size command wall cpu rss_kib status")
Goal = collections.namedtuple("Goal", "text measured met")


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


def size_name(size):
    return "%dKB" % (size // KB) if size < MB else "%dMB" % (size // MB)


def write_input(folder, name, data):
    path = os.path.join(folder, name + ".txt")
    with open(path, "wb") as f:
        f.write(data)
    env_path = os.path.join(folder, name + ".env")
    with open(env_path, "wb") as f:
        f.write(data.replace(b"%ls", b"${VALUE}", 1))
    return Input(name, path, env_path, len(data))


def make_inputs(folder, sizes, variants):
    inputs = [write_input(folder, "crlf-" + size_name(size), config_text(size, "\r\n")) for size in sizes]
    if variants:
        size = min(max(sizes), 100 * MB)
        inputs.append(write_input(folder, "lf-" + size_name(size), config_text(size, "\n")))
        inputs.append(write_input(folder, "longlines-" + size_name(size),
                                  config_text(size, "\r\n", long_lines=True)))
    return inputs


def commands(tools, work, source):
    out = work + ".out"
    listed = [
        # The fill's floors: the file read whole into a zero-filled block with
        # huge pages advised and written back in place, translating nothing,
        # in the fill's 5120-byte writes and in 1 MiB writes; and a program
        # that does nothing, built and linked as the fill is.
        Command(PATTERN_FLOOR, [tools["write_floor"], work, "5120"], True),
        Command(MIB_FLOOR, [tools["write_floor"], work, str(1 << 20)], True),
        Command(START_FLOOR, [tools["empty_program"]], False),
        Command(FILL, [tools["program"], work, VALUE], True),
        # cat copies inside the kernel; it and envsubst need a shell for
        # their redirections, whose start is in their times.
        Command("cat FILE > OTHER", ["sh", "-c", 'exec cat "$0" > "$1"', source.path, out], False),
        Command("sed -i", ["sed", "-i", "s/%%ls/%s/" % VALUE, work], True),
        Command("envsubst < FILE > OTHER", ["sh", "-c", 'exec envsubst \'${VALUE}\' < "$0" > "$1"',
                                             source.env_path, out], False),
    ]
    if source.size >= MB:
        listed = [c for c in listed if c.name != START_FLOOR]
    if source.size > SLOW_COMMANDS_UP_TO:
        listed = [c for c in listed if c.name not in ("sed -i", "envsubst < FILE > OTHER")]
    return listed


def shell_words(argv):
    """argv as one command line for hyperfine, which splits it as a shell would."""
    return " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)


def run_round(cmds, source, work, folder):
    """One run of every command through one hyperfine call: {name: Run}."""
    report = os.path.join(folder, "round.json")
    argv = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--ignore-failure", "--export-json", report]
    for c in cmds:
        # The fresh copy, and the output of the run before, are written to
        # disk before the clock starts: dirty pages left behind would make
        # the kernel throttle the next command's writes, most of all at 1 GB.
        prepare = ('cp "$0" "$1" && ' if c.fresh_copy else "") + "sync"
        argv += ["--prepare", shell_words(["sh", "-c", prepare, source.path, work]),
                 "--command-name", c.name, shell_words(c.argv)]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, VALUE=VALUE))
    with open(report) as f:
        results = json.load(f)["results"]
    return {r["command"]: Run(r["times"][0], r["user"] + r["system"], r["exit_codes"][0]) for r in results}


def peak_rss_kib(command, source, work, folder):
    """The command's own peak resident memory in KiB, or None, from GNU time."""
    if not os.path.exists(GNU_TIME):
        return None
    if command.fresh_copy:
        shutil.copyfile(source.path, work)
    report = os.path.join(folder, "rss.txt")
    subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + command.argv, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, VALUE=VALUE))
    try:
        with open(report) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return None


def measure(tools, inputs, reps, folder):
    rows = []
    for source in inputs:
        work = os.path.join(folder, "work.txt")
        cmds = commands(tools, work, source)
        # Small inputs take a few milliseconds a run, where the noise is
        # largest: they get more rounds for the same cost.
        rounds = reps * 5 if source.size < MB else reps
        runs = {c.name: [] for c in cmds}
        for index in range(rounds + 1):
            for name, run in run_round(cmds, source, work, folder).items():
                if index > 0:
                    runs[name].append(run)
        for c in cmds:
            done = runs[c.name]
            rows.append(Row(
                input=source.name, size=source.size, command=c.name,
                wall=statistics.median(r.wall for r in done),
                cpu=statistics.median(r.cpu for r in done),
                rss_kib=peak_rss_kib(c, source, work, folder),
                status=",".join(str(s) for s in sorted({r.status for r in done}))))
    return rows


def instructions_per_byte(program, source, folder):
    if not shutil.which("valgrind"):
        return None
    work = os.path.join(folder, "callgrind.txt")
    shutil.copyfile(source.path, work)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program, work, VALUE],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip()) / source.size
    return None


WriteCalls = collections.namedtuple("WriteCalls", "count sizes")


def write_calls(program, source, folder):
    """The write calls of one fill and a histogram of their sizes."""
    if not shutil.which("strace"):
        return None
    work = os.path.join(folder, "strace.txt")
    shutil.copyfile(source.path, work)
    log = os.path.join(folder, "strace.log")
    subprocess.run(["strace", "-e", "trace=write,pwrite64", "-o", log, program, work, VALUE],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sizes = collections.Counter()
    with open(log) as f:
        for line in f:
            if line.startswith("write(") or line.startswith("pwrite64("):
                sizes[line.rsplit("=", 1)[-1].strip()] += 1
    return WriteCalls(sum(sizes.values()), sizes)


def find_row(rows, input_name, command):
    return next((r for r in rows if r.input == input_name and r.command == command), None)


def floor_of(rows, r):
    """The row that r's ratio is taken to: the process-start floor for the
    small inputs, the pattern floor for the others."""
    return find_row(rows, r.input, START_FLOOR) or find_row(rows, r.input, PATTERN_FLOOR)


def table(rows, extras, goal_list):
    lines = ["| input | command | wall ms | × floor | cpu ms | × floor | peak RSS MiB | status |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        f = floor_of(rows, r)
        rss = "-" if r.rss_kib is None else "%.1f" % (r.rss_kib / 1024)
        lines.append("| %s | %s | %.1f | %.2f | %.1f | %.2f | %s | %s |" % (
            r.input, r.command, r.wall * 1e3, r.wall / f.wall, r.cpu * 1e3, r.cpu / max(f.cpu, 1e-6),
            rss, r.status))
    lines.append("")
    lines.append("× floor: to the empty program for inputs under 1 MB, to the 5120-byte floor otherwise.")
    lines.append("")
    lines.append("| input | filltemplate ns/byte (wall) | instructions/byte | write calls |")
    lines.append("|---|---:|---:|---|")
    for r in rows:
        if r.command != FILL:
            continue
        ipb, calls = extras.get(r.input, (None, None))
        calls_text = "-" if calls is None else "%d (%s)" % (calls.count, ", ".join(
            "%s×%s B" % (n, s) for s, n in calls.sizes.most_common(3)))
        lines.append("| %s | %.3f | %s | %s |" % (
            r.input, r.wall * 1e9 / r.size, "-" if ipb is None else "%.2f" % ipb, calls_text))
    lines.append("")
    lines.append("| goal | measured | met |")
    lines.append("|---|---:|---|")
    lines.extend("| %s | %s | %s |" % (g.text, g.measured, {True: "yes", False: "no", None: "not measured"}[g.met])
                 for g in goal_list)
    return "\n".join(lines)


def goals(rows, extras):
    """The performance goals, on the CR LF inputs: the one nearest 100 MB for
    the ratios, every one from 10 MB on for the cost per byte, the smallest
    under 1 MB for the start."""
    crlf = sorted({r.input: r.size for r in rows if r.input.startswith("crlf")}.items(), key=lambda kv: kv[1])
    checks = []
    large = [kv for kv in crlf if kv[1] >= MB]
    if large:
        name, size = min(large, key=lambda kv: abs(kv[1] - 100 * MB))
        fill, floor, sed = (find_row(rows, name, c) for c in (FILL, PATTERN_FLOOR, "sed -i"))
        checks.append(Goal("wall ≤ 1.25 × the 5120-byte floor (%s)" % name,
                           "%.2f ×" % (fill.wall / floor.wall), fill.wall <= 1.25 * floor.wall))
        if sed is not None:
            checks.append(Goal("≥ 3.5 × faster than sed -i (%s)" % name, "%.2f ×" % (sed.wall / fill.wall),
                               sed.wall >= 3.5 * fill.wall))
        ipb = extras.get(name, (None, None))[0]
        checks.append(Goal("≤ 2.0 instructions/byte (%s)" % name, "-" if ipb is None else "%.2f" % ipb,
                           None if ipb is None else ipb <= 2.0))
        if fill.rss_kib is None:
            checks.append(Goal("peak memory ≤ file + 1 MiB (%s)" % name, "-", None))
        else:
            checks.append(Goal("peak memory ≤ file + 1 MiB (%s)" % name,
                               "%.2f MiB over the file" % ((fill.rss_kib - size / 1024) / 1024),
                               fill.rss_kib <= size / 1024 + 1024))
    flat = [kv for kv in crlf if kv[1] >= 10 * MB]
    if len(flat) > 1:
        per_byte = [find_row(rows, name, FILL).wall / size for name, size in flat]
        spread = max(per_byte) / min(per_byte)
        checks.append(Goal("wall per byte flat (within 20%%) across %s" % ", ".join(n for n, _ in flat),
                           "max/min %.2f" % spread, spread <= 1.2))
    else:
        checks.append(Goal("wall per byte flat (within 20%) from 10 MB to 1 GB", "-", None))
    small = [kv for kv in crlf if kv[1] < MB]
    if small:
        name = small[0][0]
        fill, start = find_row(rows, name, FILL), find_row(rows, name, START_FLOOR)
        checks.append(Goal("wall ≤ 1.15 × the empty program (%s)" % name, "%.2f ×" % (fill.wall / start.wall),
                           fill.wall <= 1.15 * start.wall))
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floors", required=True, help="folder of write_floor and empty_program")
    parser.add_argument("--sizes", default="0.004,10,100,1000", help="sizes in MB of the CR LF inputs")
    parser.add_argument("--no-variants", action="store_true", help="leave out the LF and long-line inputs")
    parser.add_argument("--reps", type=int, default=9)
    parser.add_argument("--callgrind", default="100MB", choices=["100MB", "all", "none"])
    parser.add_argument("--quick", action="store_true", help="print the goals without judging by them")
    parser.add_argument("--output", help="also write the table here")
    args = parser.parse_args()

    if not shutil.which("hyperfine"):
        print("hyperfine is missing (scripts/bench installs it)", file=sys.stderr)
        return 1
    tools = {"program": os.path.abspath(args.program),
             "write_floor": os.path.abspath(os.path.join(args.floors, "write_floor")),
             "empty_program": os.path.abspath(os.path.join(args.floors, "empty_program"))}
    sizes = [int(float(s) * MB) for s in args.sizes.split(",")]
    folder = tempfile.mkdtemp(prefix="ft-bench-")
    try:
        inputs = make_inputs(folder, sizes, not args.no_variants)
        rows = measure(tools, inputs, args.reps, folder)
        extras = {}
        for source in inputs:
            want = args.callgrind == "all" or (args.callgrind == "100MB" and source.name == "crlf-100MB")
            ipb = instructions_per_byte(tools["program"], source, folder) if want else None
            calls = write_calls(tools["program"], source, folder) if source.size <= SLOW_COMMANDS_UP_TO else None
            extras[source.name] = (ipb, calls)
        goal_list = goals(rows, extras)
        text = table(rows, extras, goal_list)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(text)
    if args.output:
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(args.output, "w") as f:
            f.write(text + "\n")
    status = 0
    failed = [r for r in rows if r.status != "0"]
    if failed:
        print("some commands failed: %s" % ", ".join("%s on %s" % (r.command, r.input) for r in failed),
              file=sys.stderr)
        status = 1
    missed = [g for g in goal_list if g.met is False]
    if missed and not args.quick:
        print("goals not met: %s" % "; ".join(g.text for g in missed), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
